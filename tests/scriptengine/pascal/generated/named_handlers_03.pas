uses SysUtils;
var E {:Integer};
var X {:Integer};
//fpc: procedure C101P0(N: Integer); forward;
procedure C101P0(N {:Integer});
begin
  if N <= 0 then Exit;
  if X <> 1 then raise Exception.Create('c101.1');
  WriteLn('c101.2 ', X);
end;
procedure C101;
var V {:Integer};
begin
  WriteLn('case 101');
  E := 0; X := 0;
  try
    C101P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C101P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C102P0(N: Integer); forward;
procedure C102P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  try
    if E <> 0 then Exit;
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        WriteLn('c102.1 ', W1);
        try
          if W1 < 4 then raise Exception.Create('c102.2');
        finally
          WriteLn('c102.3', ' E=', E, ' X=', X);
        end;
        raise Exception.Create('c102.4');
      except
        WriteLn('c102.7');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if X < 2 then Exit;
          WriteLn('c102.5 ', W1);
        until W3 >= 2;
        WriteLn('c102.6', ' X=', X);
        if W1 < 0 then Break;
      end;
      WriteLn('c102.8', ' E=', E, ' X=', X);
      try
        try
          if X <> 3 then Break;
        finally
          WriteLn('c102.9', ' E=', E, ' X=', X);
          WriteLn('c102.10 ', E);
          WriteLn('c102.11');
        end;
        E := E + 2;
      finally
        WriteLn('c102.12', ' E=', E, ' X=', X);
        X := X + 3;
      end;
    end;
    WriteLn('c102.13', ' E=', E, ' X=', X);
    E := E + 8;
  finally
    WriteLn('c102.14', ' E=', E, ' X=', X);
  end;
end;
procedure C102;
var V {:Integer};
begin
  WriteLn('case 102');
  E := 0; X := 0;
  try
    C102P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C103F0(N: Integer): Integer; forward;
//fpc: function C103F1(N: Integer): Integer; forward;
//fpc: function C103F2(N: Integer): Integer; forward;
function C103F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      Result := Result + 3;
      if C103F2(N - 1) > 1 then WriteLn('c103.1');
    until W2 >= 0;
    WriteLn('c103.2', ' E=', E, ' X=', X);
  finally
    WriteLn('c103.3', ' E=', E, ' X=', X);
  end;
  E := E + 8;
  try
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        if X > 4 then begin Result := 39; Exit; end;
        raise Exception.Create('c103.4');
      except
        WriteLn('c103.5');
        if N < 0 then begin Result := 48; Exit; end;
      end;
      WriteLn('c103.6', ' E=', E, ' X=', X);
      if X <> 0 then Break;
    end;
    WriteLn('c103.7', ' E=', E, ' X=', X);
    try
      for L3 := 0 to 3 do begin
        if C103F0(N - 1) > 0 then WriteLn('c103.8');
      end;
      WriteLn('c103.9', ' E=', E, ' X=', X);
      try
        Exit;
        raise Exception.Create('c103.10');
      except
        on E: Exception do begin
          WriteLn('c103.11 ', E.Message);
          X := X + 4;
        end;
      end;
      WriteLn('c103.12', ' E=', E, ' X=', X);
    finally
      WriteLn('c103.13', ' E=', E, ' X=', X);
      for L3 := 3 downto 0 do begin
        if E = 2 then Break;
      end;
      WriteLn('c103.14', ' E=', E, ' X=', X);
      WriteLn('c103.15');
    end;
  finally
    WriteLn('c103.16', ' E=', E, ' X=', X);
  end;
end;
function C103F1(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if E < 4 then Exit;
  if Result < 2 then Exit;
  V := C103F0(N - 1) + 3;
  WriteLn('c103.17 ', V);
end;
function C103F2(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    Result := Result + 5;
    X := X + 1;
    WriteLn('c103.18 ', N);
  finally
    WriteLn('c103.19', ' E=', E, ' X=', X);
  end;
end;
procedure C103;
var V {:Integer};
begin
  WriteLn('case 103');
  E := 0; X := 0;
  try
    V := C103F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C104P0(N: Integer); forward;
//fpc: function C104F1(N: Integer): Integer; forward;
//fpc: function C104F2(N: Integer): Integer; forward;
procedure C104P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    if E <> 4 then Exit;
    E := E + 4;
  finally
    WriteLn('c104.1', ' E=', E, ' X=', X);
  end;
end;
function C104F1(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    E := E + 4;
    if X < 1 then raise Exception.Create('c104.2');
  finally
    WriteLn('c104.3', ' E=', E, ' X=', X);
  end;
end;
function C104F2(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    Result := Result + 1;
    try
      for L2 := 0 to 1 do begin
        try
          if L2 = 2 then raise Exception.Create('c104.4');
          X := X + 4;
          if N = 2 then raise Exception.Create('c104.5');
        except
          on X: Exception do begin
            WriteLn('c104.7 ', X.Message);
            E := E + 8;
            V := C104F2(N - 1) + 3;
            WriteLn('c104.6 ', V);
            Exit;
          end;
        end;
        WriteLn('c104.8', ' E=', E, ' X=', X);
        if L2 > 4 then begin Result := 87; Exit; end;
      end;
      WriteLn('c104.9', ' E=', E, ' X=', X);
    finally
      WriteLn('c104.10', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c104.11', ' E=', E, ' X=', X);
  end;
end;
procedure C104;
var V {:Integer};
begin
  WriteLn('case 104');
  E := 0; X := 0;
  try
    V := C104F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C104F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C104P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C105F0(N: Integer): Integer; forward;
function C105F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      if W1 > 4 then raise Exception.Create('c105.1');
    until W1 >= 0;
    WriteLn('c105.2', ' E=', E, ' X=', X);
    for L1 := 0 to 1 do begin
      if X <> 2 then Continue;
    end;
    WriteLn('c105.3', ' E=', E, ' X=', X);
    try
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          Exit;
        finally
          WriteLn('c105.4', ' E=', E, ' X=', X);
        end;
      end;
      WriteLn('c105.5', ' E=', E, ' X=', X);
      raise Exception.Create('c105.6');
    except
      on X: Exception do begin
        WriteLn('c105.16 ', X.Message);
        try
          try
            V := C105F0(N - 1) + 2;
            WriteLn('c105.7 ', V);
            E := E + 6;
          except
            on E: Exception do begin
              WriteLn('c105.8 ', E.Message);
              if Result < 2 then raise;
              Exit;
            end;
          end;
          WriteLn('c105.9', ' E=', E);
          if Result > 3 then begin Result := 70; Exit; end;
          raise Exception.Create('c105.10');
        except
          on X: Exception do begin
            WriteLn('c105.14 ', X.Message);
            try
              WriteLn('c105.11 ', Result);
              WriteLn('c105.12 ', Result);
            finally
              WriteLn('c105.13', ' E=', E);
              E := E + 3;
            end;
            if N <> 2 then Exit;
          end;
        end;
        WriteLn('c105.15', ' E=', E);
        if E = 2 then raise;
      end;
    end;
    WriteLn('c105.17', ' E=', E, ' X=', X);
  finally
    WriteLn('c105.18', ' E=', E, ' X=', X);
  end;
end;
procedure C105;
var V {:Integer};
begin
  WriteLn('case 105');
  E := 0; X := 0;
  try
    V := C105F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C105F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C106F0(N: Integer): Integer; forward;
function C106F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    E := E + 3;
    for L2 := 0 to 3 do begin
      try
        E := E + 8;
        Result := Result + 1;
      except
        WriteLn('c106.1');
        if E <> 1 then Exit;
        if L2 < 3 then Exit;
      end;
      WriteLn('c106.2', ' E=', E, ' X=', X);
      try
        if Result <> 4 then Exit;
        if N < 3 then Exit;
        raise Exception.Create('c106.3');
      except
        on X: Exception do begin
          WriteLn('c106.4 ', X.Message);
          E := E + 7;
          if Result < 4 then Continue;
        end;
      end;
      WriteLn('c106.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c106.6', ' E=', E, ' X=', X);
  except
    on X: Exception do begin
      WriteLn('c106.22 ', X.Message);
      for L2 := 0 to 0 do begin
        try
          WriteLn('c106.7 ', Result);
          raise Exception.Create('c106.8');
        except
          WriteLn('c106.10');
          Result := Result + C106F0(N - 1);
          WriteLn('c106.9 ', Result);
        end;
        WriteLn('c106.11', ' E=', E);
        try
          if N > 2 then Exit;
          if C106F0(N - 1) > 3 then WriteLn('c106.12');
        finally
          WriteLn('c106.13', ' E=', E);
          if Result < 3 then raise Exception.Create('c106.14');
          WriteLn('c106.15 ', E);
        end;
      end;
      WriteLn('c106.16', ' E=', E);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if E > 2 then Exit;
          raise Exception.Create('c106.17');
        except
          on E: Exception do begin
            WriteLn('c106.19 ', E.Message);
            if W2 < 3 then raise Exception.Create('c106.18');
            if W2 = 0 then raise;
            Continue;
          end;
        end;
        WriteLn('c106.20', ' E=', E);
      until W2 >= 1;
      WriteLn('c106.21', ' E=', E);
      raise;
    end;
  end;
  WriteLn('c106.23', ' E=', E, ' X=', X);
  try
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N <> 4 then Break;
      end;
      WriteLn('c106.24', ' E=', E, ' X=', X);
    finally
      WriteLn('c106.25', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c106.26', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      Result := Result + 8;
    end;
    WriteLn('c106.27', ' E=', E, ' X=', X);
  end;
  if E <> 2 then raise Exception.Create('c106.28');
end;
procedure C106;
var V {:Integer};
begin
  WriteLn('case 106');
  E := 0; X := 0;
  try
    V := C106F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C106F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C106F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C107P0(N: Integer); forward;
//fpc: function C107F1(N: Integer): Integer; forward;
procedure C107P0(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c107.1 base'); Exit; end;
  try
    try
      try
        try
          if E <> 4 then raise Exception.Create('c107.2');
        except
          on X: Exception do begin
            WriteLn('c107.3 ', X.Message);
            if N > 0 then Exit;
            if N < 4 then Exit;
            if N < 4 then Exit;
          end;
        end;
        WriteLn('c107.4', ' E=', E, ' X=', X);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N = 2 then Continue;
        until W3 >= 1;
        WriteLn('c107.5', ' E=', E, ' X=', X);
      finally
        WriteLn('c107.6', ' E=', E, ' X=', X);
        if X > 0 then raise Exception.Create('c107.7');
      end;
      raise Exception.Create('c107.8');
    except
      on X: Exception do begin
        WriteLn('c107.10 ', X.Message);
        if N < 3 then raise Exception.Create('c107.9');
      end;
    end;
    WriteLn('c107.11', ' E=', E, ' X=', X);
    for L1 := 0 to 0 do begin
      try
        C107P0(N - 2);
        raise Exception.Create('c107.12');
      except
        WriteLn('c107.13');
        Break;
      end;
      WriteLn('c107.14', ' E=', E, ' X=', X);
    end;
    WriteLn('c107.15', ' E=', E, ' X=', X);
  finally
    WriteLn('c107.16', ' E=', E, ' X=', X);
  end;
end;
function C107F1(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if E <> 2 then raise Exception.Create('c107.17');
    try
      if X = 4 then raise Exception.Create('c107.18');
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if N < 3 then raise Exception.Create('c107.19');
          if W2 > 0 then Continue;
          raise Exception.Create('c107.20');
        except
          on E: Exception do begin
            WriteLn('c107.21 ', E.Message);
          end;
        end;
        WriteLn('c107.22', ' E=', E, ' X=', X);
      until W2 >= 3;
      WriteLn('c107.23', ' E=', E, ' X=', X);
    finally
      WriteLn('c107.24', ' E=', E, ' X=', X);
      E := E + 7;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        E := E + 4;
      until W2 >= 2;
      WriteLn('c107.25', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c107.26', ' E=', E, ' X=', X);
  end;
end;
procedure C107;
var V {:Integer};
begin
  WriteLn('case 107');
  E := 0; X := 0;
  try
    C107P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C107P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C108P0(N: Integer); forward;
procedure C108P0(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c108.1 base'); Exit; end;
  for L1 := 1 to 2 do begin
    try
      try
        E := E + 6;
        raise Exception.Create('c108.2');
      except
        on E: Exception do begin
          WriteLn('c108.3 ', E.Message);
        end;
      end;
      WriteLn('c108.4', ' E=', E, ' X=', X);
      X := X + 6;
      raise Exception.Create('c108.5');
    except
      on E: Exception do begin
        WriteLn('c108.6 ', E.Message);
        raise;
      end;
    end;
    WriteLn('c108.7', ' E=', E, ' X=', X);
    try
      X := X + 1;
      try
        C108P0(N - 1);
        X := X + 6;
      finally
        WriteLn('c108.8', ' E=', E, ' X=', X);
        X := X + 6;
      end;
      raise Exception.Create('c108.9');
    except
      on X: Exception do begin
        WriteLn('c108.13 ', X.Message);
        try
          if N > 3 then Break;
          if L1 > 0 then raise Exception.Create('c108.10');
        except
          on X: Exception do begin
            WriteLn('c108.11 ', X.Message);
            if N < 0 then Continue;
            if N = 2 then Break;
          end;
        end;
        WriteLn('c108.12', ' E=', E);
        if L1 <> 1 then Break;
      end;
    end;
    WriteLn('c108.14', ' E=', E, ' X=', X);
  end;
  WriteLn('c108.15', ' E=', E, ' X=', X);
  try
    if E > 0 then Exit;
    try
      if X = 2 then raise Exception.Create('c108.16');
    finally
      WriteLn('c108.17', ' E=', E, ' X=', X);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C108P0(N - 1);
        if E <> 4 then Continue;
      until W3 >= 3;
      WriteLn('c108.18', ' E=', E, ' X=', X);
    end;
  except
    on E: Exception do begin
      WriteLn('c108.19 ', E.Message);
      if N = 0 then Exit;
    end;
  end;
  WriteLn('c108.20', ' E=', E, ' X=', X);
  WriteLn('c108.21 ', E);
end;
procedure C108;
var V {:Integer};
begin
  WriteLn('case 108');
  E := 0; X := 0;
  try
    C108P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C109F0(N: Integer): Integer; forward;
//fpc: function C109F1(N: Integer): Integer; forward;
function C109F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    C109F0(N - 2);
    try
      V := C109F0(N - 1) + 1;
      WriteLn('c109.1 ', V);
    except
      on E: Exception do begin
        WriteLn('c109.2 ', E.Message);
        X := X + 5;
        if N <> 0 then Exit;
      end;
    end;
    WriteLn('c109.3', ' E=', E, ' X=', X);
  finally
    WriteLn('c109.4', ' E=', E, ' X=', X);
  end;
end;
function C109F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  try
    if E > 0 then begin Result := 55; Exit; end;
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      for L2 := 1 to 3 do begin
        try
          if L2 <> 1 then begin Result := 28; Exit; end;
          raise Exception.Create('c109.5');
        except
          on E: Exception do begin
            WriteLn('c109.7 ', E.Message);
            if W1 < 1 then raise Exception.Create('c109.6');
          end;
        end;
        WriteLn('c109.8', ' E=', E, ' X=', X);
      end;
      WriteLn('c109.9', ' E=', E, ' X=', X);
    end;
    WriteLn('c109.10', ' E=', E, ' X=', X);
  finally
    WriteLn('c109.11', ' E=', E, ' X=', X);
  end;
end;
procedure C109;
var V {:Integer};
begin
  WriteLn('case 109');
  E := 0; X := 0;
  try
    V := C109F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C109F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C109F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C110F0(N: Integer): Integer; forward;
//fpc: procedure C110P1(N: Integer); forward;
function C110F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      try
        for L3 := 1 to 3 do begin
          if W1 < 4 then Continue;
        end;
        WriteLn('c110.1', ' E=', E, ' X=', X);
        WriteLn('c110.2 ', W1);
        raise Exception.Create('c110.3');
      except
        on E: Exception do begin
          WriteLn('c110.7 ', E.Message);
          try
            if X > 1 then Continue;
            raise Exception.Create('c110.4');
          except
            on E: Exception do begin
              WriteLn('c110.5 ', E.Message);
              Result := Result + 6;
              C110P1(N - 1);
            end;
          end;
          WriteLn('c110.6', ' X=', X);
          Result := Result + 1;
          Break;
        end;
      end;
      WriteLn('c110.8', ' E=', E, ' X=', X);
    end;
    WriteLn('c110.9', ' E=', E, ' X=', X);
    C110P1(N - 1);
    try
      Result := Result + 9;
    except
      on E: Exception do begin
        WriteLn('c110.10 ', E.Message);
        if N < 2 then raise;
        if X <> 3 then begin Result := 93; Exit; end;
        if Result <> 0 then Exit;
      end;
    end;
    WriteLn('c110.11', ' E=', E, ' X=', X);
  finally
    WriteLn('c110.12', ' E=', E, ' X=', X);
  end;
end;
procedure C110P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  C110P1(N - 1);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N <> 0 then Exit;
      if C110F0(N) > 1 then WriteLn('c110.13');
    until W2 >= 3;
    WriteLn('c110.14', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c110.15', ' E=', E, ' X=', X);
  if N < 4 then Exit;
end;
procedure C110;
var V {:Integer};
begin
  WriteLn('case 110');
  E := 0; X := 0;
  try
    C110P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C110F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C111P0(N: Integer); forward;
//fpc: function C111F1(N: Integer): Integer; forward;
procedure C111P0(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c111.1 base'); Exit; end;
  try
    for L2 := 0 to 2 do begin
      try
        if X = 1 then raise Exception.Create('c111.2');
      except
        on X: Exception do begin
          WriteLn('c111.3 ', X.Message);
          Exit;
        end;
      end;
      WriteLn('c111.4', ' E=', E, ' X=', X);
    end;
    WriteLn('c111.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c111.6', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        E := E + 7;
        E := E + 2;
      end;
      WriteLn('c111.7', ' E=', E, ' X=', X);
    until W2 >= 0;
    WriteLn('c111.8', ' E=', E, ' X=', X);
  end;
  if E <> 2 then raise Exception.Create('c111.9');
  WriteLn('c111.10');
end;
function C111F1(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    C111F1(N - 1);
    try
      C111P0(N - 1);
      if Result <> 0 then raise Exception.Create('c111.11');
      raise Exception.Create('c111.12');
    except
      on E: Exception do begin
        WriteLn('c111.15 ', E.Message);
        WriteLn('c111.13');
        raise Exception.Create('c111.14');
      end;
    end;
    WriteLn('c111.16', ' E=', E, ' X=', X);
    try
      WriteLn('c111.17 ', Result);
    except
      on X: Exception do begin
        WriteLn('c111.18 ', X.Message);
        if E <> 1 then raise;
      end;
    end;
    WriteLn('c111.19', ' E=', E, ' X=', X);
  finally
    WriteLn('c111.20', ' E=', E, ' X=', X);
  end;
end;
procedure C111;
var V {:Integer};
begin
  WriteLn('case 111');
  E := 0; X := 0;
  try
    C111P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C111P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C112F0(N: Integer): Integer; forward;
//fpc: procedure C112P1(N: Integer); forward;
function C112F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  X := X + 6;
  if N > 0 then Exit;
end;
procedure C112P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c112.1 base'); Exit; end;
  try
    try
      C112P1(N - 2);
      if E > 1 then raise Exception.Create('c112.2');
      raise Exception.Create('c112.3');
    except
      on X: Exception do begin
        WriteLn('c112.8 ', X.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          try
            if W2 <> 2 then Exit;
            raise Exception.Create('c112.4');
          except
            on X: Exception do begin
              WriteLn('c112.5 ', X.Message);
              E := E + 7;
              E := E + 2;
              if N < 3 then Continue;
            end;
          end;
          WriteLn('c112.6', ' E=', E);
          E := E + 2;
        until W2 >= 0;
        WriteLn('c112.7', ' E=', E);
        if N <> 0 then Exit;
      end;
    end;
    WriteLn('c112.9', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        try
          E := E + 8;
          X := X + 7;
          raise Exception.Create('c112.10');
        except
          on E: Exception do begin
            WriteLn('c112.11 ', E.Message);
            if N <> 1 then raise;
            C112P1(N - 2);
            Break;
          end;
        end;
        WriteLn('c112.12', ' E=', E, ' X=', X);
        raise Exception.Create('c112.13');
      except
        on E: Exception do begin
          WriteLn('c112.14 ', E.Message);
          Break;
        end;
      end;
      WriteLn('c112.15', ' E=', E, ' X=', X);
      if X < 3 then Continue;
    until W1 >= 1;
    WriteLn('c112.16', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        WriteLn('c112.17 ', E);
        if X < 3 then raise Exception.Create('c112.18');
        raise Exception.Create('c112.19');
      except
        on X: Exception do begin
          WriteLn('c112.23 ', X.Message);
          W3 := 0;
          while W3 < 3 do begin
            W3 := W3 + 1;
            WriteLn('c112.20 ', W3);
            Exit;
          end;
          WriteLn('c112.21', ' E=', E);
          if E < 4 then raise Exception.Create('c112.22');
        end;
      end;
      WriteLn('c112.24', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          X := X + 7;
          raise Exception.Create('c112.25');
        except
          WriteLn('c112.26');
          if X <> 0 then Continue;
        end;
        WriteLn('c112.27', ' E=', E, ' X=', X);
      until W2 >= 0;
      WriteLn('c112.28', ' E=', E, ' X=', X);
    end;
    WriteLn('c112.29', ' E=', E, ' X=', X);
  finally
    WriteLn('c112.30', ' E=', E, ' X=', X);
  end;
end;
procedure C112;
var V {:Integer};
begin
  WriteLn('case 112');
  E := 0; X := 0;
  try
    V := C112F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C112P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C112F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C113P0(N: Integer); forward;
//fpc: procedure C113P1(N: Integer); forward;
procedure C113P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c113.1 base'); Exit; end;
  try
    if X < 4 then Exit;
    WriteLn('c113.2 ', E);
  finally
    WriteLn('c113.3', ' E=', E, ' X=', X);
  end;
end;
procedure C113P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c113.4 base'); Exit; end;
  try
    E := E + 2;
    E := E + 7;
    if E = 0 then raise Exception.Create('c113.5');
  finally
    WriteLn('c113.6', ' E=', E, ' X=', X);
  end;
end;
procedure C113;
var V {:Integer};
begin
  WriteLn('case 113');
  E := 0; X := 0;
  try
    C113P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C113P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C113P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C114F0(N: Integer): Integer; forward;
function C114F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if X > 2 then Exit;
    WriteLn('c114.1');
  finally
    WriteLn('c114.2', ' E=', E, ' X=', X);
  end;
end;
procedure C114;
var V {:Integer};
begin
  WriteLn('case 114');
  E := 0; X := 0;
  try
    V := C114F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C115P0(N: Integer); forward;
//fpc: function C115F1(N: Integer): Integer; forward;
//fpc: procedure C115P2(N: Integer); forward;
procedure C115P0(N {:Integer});
var V {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          WriteLn('c115.1 ', E);
          X := X + 5;
          raise Exception.Create('c115.2');
        except
          on X: Exception do begin
            WriteLn('c115.3 ', X.Message);
            Continue;
          end;
        end;
        WriteLn('c115.4', ' E=', E, ' X=', X);
      until W2 >= 3;
      WriteLn('c115.5', ' E=', E, ' X=', X);
      raise Exception.Create('c115.6');
    except
      on E: Exception do begin
        WriteLn('c115.7 ', E.Message);
        Exit;
      end;
    end;
    WriteLn('c115.8', ' E=', E, ' X=', X);
    if E < 3 then Exit;
    try
      C115P0(N - 2);
      E := E + 2;
    finally
      WriteLn('c115.9', ' E=', E, ' X=', X);
      WriteLn('c115.10 ', X);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          if E <> 4 then Break;
          if E = 1 then Continue;
        except
          on X: Exception do begin
            WriteLn('c115.12 ', X.Message);
            E := E + 1;
            V := 3 * C115F1(N - 2);
            WriteLn('c115.11 ', V);
          end;
        end;
        WriteLn('c115.13', ' E=', E, ' X=', X);
      end;
      WriteLn('c115.14', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c115.15', ' E=', E, ' X=', X);
  end;
end;
function C115F1(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    Result := Result + 3;
    Exit;
  finally
    WriteLn('c115.16', ' E=', E, ' X=', X);
  end;
end;
procedure C115P2(N {:Integer});
begin
  if N <= 0 then Exit;
  WriteLn('c115.17 ', E);
  X := X + 2;
  WriteLn('c115.18 ', N);
end;
procedure C115;
var V {:Integer};
begin
  WriteLn('case 115');
  E := 0; X := 0;
  try
    C115P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C115P2(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C116F0(N: Integer): Integer; forward;
//fpc: procedure C116P1(N: Integer); forward;
//fpc: function C116F2(N: Integer): Integer; forward;
function C116F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 5;
  X := X + 8;
  for L1 := 0 to 3 do begin
    if E > 4 then raise Exception.Create('c116.1');
  end;
  WriteLn('c116.2', ' E=', E, ' X=', X);
end;
procedure C116P1(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c116.3 base'); Exit; end;
  for L1 := 1 to 1 do begin
    C116P1(N - 1);
  end;
  WriteLn('c116.4', ' E=', E, ' X=', X);
  try
    if N = 0 then Exit;
    for L2 := 1 to 3 do begin
      if C116F2(N - 2) > 4 then WriteLn('c116.5');
    end;
    WriteLn('c116.6', ' E=', E, ' X=', X);
    raise Exception.Create('c116.7');
  except
    on X: Exception do begin
      WriteLn('c116.14 ', X.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if E = 1 then Continue;
          raise Exception.Create('c116.8');
        except
          on X: Exception do begin
            WriteLn('c116.11 ', X.Message);
            WriteLn('c116.9 ', E);
            if W2 <> 0 then raise Exception.Create('c116.10');
          end;
        end;
        WriteLn('c116.12', ' E=', E);
      until W2 >= 0;
      WriteLn('c116.13', ' E=', E);
      if E < 0 then Exit;
    end;
  end;
  WriteLn('c116.15', ' E=', E, ' X=', X);
end;
function C116F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    if Result <> 4 then raise Exception.Create('c116.16');
    for L1 := 0 to 0 do begin
      try
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          E := E + 9;
        end;
        WriteLn('c116.17', ' E=', E, ' X=', X);
      finally
        WriteLn('c116.18', ' E=', E, ' X=', X);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          C116F0(N);
          X := X + 7;
        until W3 >= 1;
        WriteLn('c116.19', ' E=', E, ' X=', X);
        try
          Result := Result + 5;
        except
          on E: Exception do begin
            WriteLn('c116.21 ', E.Message);
            if L1 > 3 then raise;
            if C116F2(N - 1) > 2 then WriteLn('c116.20');
            raise;
          end;
        end;
        WriteLn('c116.22', ' E=', E, ' X=', X);
      end;
      WriteLn('c116.23 ', Result);
    end;
    WriteLn('c116.24', ' E=', E, ' X=', X);
    WriteLn('c116.25 ', E);
  finally
    WriteLn('c116.26', ' E=', E, ' X=', X);
  end;
end;
procedure C116;
var V {:Integer};
begin
  WriteLn('case 116');
  E := 0; X := 0;
  try
    V := C116F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C116F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C117F0(N: Integer): Integer; forward;
function C117F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      Exit;
      try
        if Result < 3 then Exit;
        if X > 0 then raise Exception.Create('c117.1');
      except
        on E: Exception do begin
          WriteLn('c117.2 ', E.Message);
          X := X + 5;
          if W1 <> 0 then Continue;
        end;
      end;
      WriteLn('c117.3', ' E=', E, ' X=', X);
      raise Exception.Create('c117.4');
    except
      on X: Exception do begin
        WriteLn('c117.6 ', X.Message);
        WriteLn('c117.5 ', N);
        if N > 2 then raise;
      end;
    end;
    WriteLn('c117.7', ' E=', E, ' X=', X);
    try
      Result := Result + C117F0(N - 2);
      try
        Result := Result + 6;
      finally
        WriteLn('c117.8', ' E=', E, ' X=', X);
        Result := Result + 8;
      end;
    finally
      WriteLn('c117.9', ' E=', E, ' X=', X);
      try
        Result := Result + 6;
      finally
        WriteLn('c117.10', ' E=', E, ' X=', X);
      end;
    end;
  until W1 >= 0;
  WriteLn('c117.11', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    for L2 := 1 to 2 do begin
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if X < 0 then Break;
        if X < 4 then Exit;
      until W3 >= 0;
      WriteLn('c117.12', ' E=', E, ' X=', X);
    end;
    WriteLn('c117.13', ' E=', E, ' X=', X);
    if W1 < 0 then Continue;
  end;
  WriteLn('c117.14', ' E=', E, ' X=', X);
end;
procedure C117;
var V {:Integer};
begin
  WriteLn('case 117');
  E := 0; X := 0;
  try
    V := C117F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C118P0(N: Integer); forward;
//fpc: function C118F1(N: Integer): Integer; forward;
procedure C118P0(N {:Integer});
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c118.1 base'); Exit; end;
  try
    try
      if E <> 0 then Exit;
    except
      on X: Exception do begin
        WriteLn('c118.9 ', X.Message);
        try
          W3 := 0;
          while W3 < 2 do begin
            W3 := W3 + 1;
            if E = 2 then Break;
          end;
          WriteLn('c118.2', ' E=', E);
          if N = 4 then raise Exception.Create('c118.3');
        except
          on X: Exception do begin
            WriteLn('c118.7 ', X.Message);
            C118P0(N - 1);
            W3 := 0;
            while W3 < 0 do begin
              W3 := W3 + 1;
              if W3 = 2 then Continue;
              if E < 0 then raise Exception.Create('c118.4');
            end;
            WriteLn('c118.5', ' E=', E);
            if E < 2 then raise Exception.Create('c118.6');
          end;
        end;
        WriteLn('c118.8', ' E=', E);
        if E <> 4 then Exit;
      end;
    end;
    WriteLn('c118.10', ' E=', E, ' X=', X);
    try
      C118P0(N - 1);
    finally
      WriteLn('c118.11', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c118.12', ' E=', E, ' X=', X);
  end;
end;
function C118F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        X := X + 1;
        C118P0(N);
        raise Exception.Create('c118.13');
      except
        on E: Exception do begin
          WriteLn('c118.14 ', E.Message);
          if X <> 2 then raise;
        end;
      end;
      WriteLn('c118.15', ' E=', E, ' X=', X);
    until W2 >= 3;
    WriteLn('c118.16', ' E=', E, ' X=', X);
  finally
    WriteLn('c118.17', ' E=', E, ' X=', X);
    try
      C118P0(N);
      raise Exception.Create('c118.18');
    except
      on E: Exception do begin
        WriteLn('c118.19 ', E.Message);
        if N = 4 then raise;
      end;
    end;
    WriteLn('c118.20', ' E=', E, ' X=', X);
  end;
  try
    for L2 := 2 downto 1 do begin
      try
        WriteLn('c118.21');
        if N < 3 then raise Exception.Create('c118.22');
      except
        on E: Exception do begin
          WriteLn('c118.23 ', E.Message);
          Break;
        end;
      end;
      WriteLn('c118.24', ' E=', E, ' X=', X);
    end;
    WriteLn('c118.25', ' E=', E, ' X=', X);
    try
      try
        WriteLn('c118.26 ', X);
      finally
        WriteLn('c118.27', ' E=', E, ' X=', X);
        WriteLn('c118.28');
        if E <> 1 then raise Exception.Create('c118.29');
      end;
    finally
      WriteLn('c118.30', ' E=', E, ' X=', X);
    end;
    if E = 0 then raise Exception.Create('c118.31');
  except
    on X: Exception do begin
      WriteLn('c118.39 ', X.Message);
      WriteLn('c118.32');
      try
        Result := Result + 5;
        WriteLn('c118.33 ', N);
      except
        on E: Exception do begin
          WriteLn('c118.37 ', E.Message);
          try
            WriteLn('c118.34');
          finally
            WriteLn('c118.35');
          end;
          WriteLn('c118.36 ', N);
        end;
      end;
      WriteLn('c118.38', ' E=', E);
    end;
  end;
  WriteLn('c118.40', ' E=', E, ' X=', X);
end;
procedure C118;
var V {:Integer};
begin
  WriteLn('case 118');
  E := 0; X := 0;
  try
    V := C118F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C119F0(N: Integer): Integer; forward;
//fpc: procedure C119P1(N: Integer); forward;
function C119F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    C119F0(N - 1);
    E := E + 9;
  finally
    WriteLn('c119.1', ' E=', E, ' X=', X);
  end;
end;
procedure C119P1(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 1 to 0 do begin
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        C119F0(N);
        X := X + 2;
      end;
      WriteLn('c119.2', ' E=', E, ' X=', X);
    finally
      WriteLn('c119.3', ' E=', E, ' X=', X);
    end;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if L1 = 2 then Break;
      C119P1(N - 1);
    end;
    WriteLn('c119.4', ' E=', E, ' X=', X);
  end;
  WriteLn('c119.5', ' E=', E, ' X=', X);
  WriteLn('c119.6');
end;
procedure C119;
var V {:Integer};
begin
  WriteLn('case 119');
  E := 0; X := 0;
  try
    C119P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C120F0(N: Integer): Integer; forward;
function C120F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        E := E + 1;
      except
        WriteLn('c120.1');
        if Result < 3 then raise;
        C120F0(N - 1);
      end;
      WriteLn('c120.2', ' E=', E, ' X=', X);
    end;
    WriteLn('c120.3', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      WriteLn('c120.4 ', W1);
    until W1 >= 0;
    WriteLn('c120.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c120.6', ' E=', E, ' X=', X);
  end;
end;
procedure C120;
var V {:Integer};
begin
  WriteLn('case 120');
  E := 0; X := 0;
  try
    V := C120F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C121F0(N: Integer): Integer; forward;
//fpc: function C121F1(N: Integer): Integer; forward;
//fpc: procedure C121P2(N: Integer); forward;
function C121F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    if E = 3 then begin Result := 17; Exit; end;
    Exit;
    if E = 2 then begin Result := 33; Exit; end;
  finally
    WriteLn('c121.1', ' E=', E, ' X=', X);
  end;
end;
function C121F1(N {:Integer}) {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  try
    WriteLn('c121.2');
  finally
    WriteLn('c121.3', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        Result := Result + 6;
        if N <> 2 then Continue;
      except
        on E: Exception do begin
          WriteLn('c121.5 ', E.Message);
          raise Exception.Create('c121.4');
        end;
      end;
      WriteLn('c121.6', ' E=', E, ' X=', X);
      try
        if N <> 1 then raise Exception.Create('c121.7');
        V := C121F0(N) + 3;
        WriteLn('c121.8 ', V);
      finally
        WriteLn('c121.9', ' E=', E, ' X=', X);
      end;
    until W2 >= 0;
    WriteLn('c121.10', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      C121F0(N - 1);
      if E <> 3 then Break;
    end;
    WriteLn('c121.11', ' E=', E, ' X=', X);
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if Result = 1 then Exit;
        WriteLn('c121.12 ', X);
      finally
        WriteLn('c121.13', ' E=', E, ' X=', X);
      end;
      if N > 3 then begin Result := 59; Exit; end;
    until W2 >= 1;
    WriteLn('c121.14', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if Result > 2 then Break;
      WriteLn('c121.15 ', N);
    until W2 >= 3;
    WriteLn('c121.16', ' E=', E, ' X=', X);
    raise Exception.Create('c121.17');
  except
    on E: Exception do begin
      WriteLn('c121.24 ', E.Message);
      if Result > 1 then raise;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if W2 = 4 then raise Exception.Create('c121.18');
          X := X + 5;
          raise Exception.Create('c121.19');
        except
          on X: Exception do begin
            WriteLn('c121.20 ', X.Message);
            raise;
          end;
        end;
        WriteLn('c121.21', ' X=', X);
        Result := Result + 2;
      until W2 >= 0;
      WriteLn('c121.22', ' X=', X);
      raise Exception.Create('c121.23');
    end;
  end;
  WriteLn('c121.25', ' E=', E, ' X=', X);
  try
    Result := Result + 8;
    try
      Result := Result + 3;
      raise Exception.Create('c121.26');
    except
      on E: Exception do begin
        WriteLn('c121.27 ', E.Message);
        X := X + 8;
      end;
    end;
    WriteLn('c121.28', ' E=', E, ' X=', X);
  finally
    WriteLn('c121.29', ' E=', E, ' X=', X);
  end;
end;
procedure C121P2(N {:Integer});
begin
  try
    WriteLn('c121.30 ', E);
    X := X + 4;
  finally
    WriteLn('c121.31', ' E=', E, ' X=', X);
  end;
end;
procedure C121;
var V {:Integer};
begin
  WriteLn('case 121');
  E := 0; X := 0;
  try
    V := C121F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C121F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C121P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C122P0(N: Integer); forward;
//fpc: function C122F1(N: Integer): Integer; forward;
procedure C122P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  try
    E := E + 3;
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        try
          if N = 4 then Break;
        finally
          WriteLn('c122.1', ' E=', E, ' X=', X);
        end;
        if X <> 0 then Break;
        raise Exception.Create('c122.2');
      except
        WriteLn('c122.4');
        if X = 4 then Exit;
        raise Exception.Create('c122.3');
      end;
      WriteLn('c122.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c122.6', ' E=', E, ' X=', X);
    for L1 := 0 downto 0 do begin
      for L2 := 0 to 3 do begin
        if X > 1 then Break;
        try
          if E <> 0 then Break;
        finally
          WriteLn('c122.7', ' E=', E, ' X=', X);
          if N < 1 then raise Exception.Create('c122.8');
          E := E + 5;
        end;
      end;
      WriteLn('c122.9', ' E=', E, ' X=', X);
      V := C122F1(N - 1) + 2;
      WriteLn('c122.10 ', V);
    end;
    WriteLn('c122.11', ' E=', E, ' X=', X);
  finally
    WriteLn('c122.12', ' E=', E, ' X=', X);
  end;
end;
function C122F1(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  WriteLn('c122.13 ', X);
  try
    C122F1(N - 2);
    Exit;
  finally
    WriteLn('c122.14', ' E=', E, ' X=', X);
    try
      Result := Result + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        E := E + 5;
        if N < 3 then raise Exception.Create('c122.15');
      until W3 >= 0;
      WriteLn('c122.16', ' E=', E, ' X=', X);
    finally
      WriteLn('c122.17', ' E=', E, ' X=', X);
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C122P0(N - 1);
      finally
        WriteLn('c122.18', ' E=', E, ' X=', X);
      end;
    until W2 >= 2;
    WriteLn('c122.19', ' E=', E, ' X=', X);
  end;
end;
procedure C122;
var V {:Integer};
begin
  WriteLn('case 122');
  E := 0; X := 0;
  try
    C122P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C122F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C123F0(N: Integer): Integer; forward;
//fpc: function C123F1(N: Integer): Integer; forward;
function C123F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  if X <> 2 then Exit;
  E := E + 8;
  for L1 := 0 to 0 do begin
    try
      try
        WriteLn('c123.1');
      finally
        WriteLn('c123.2', ' E=', E, ' X=', X);
        X := X + 8;
        WriteLn('c123.3 ', L1);
      end;
      try
        if L1 > 3 then Continue;
      finally
        WriteLn('c123.4', ' E=', E, ' X=', X);
        if L1 = 4 then raise Exception.Create('c123.5');
        WriteLn('c123.6 ', E);
      end;
      raise Exception.Create('c123.7');
    except
      WriteLn('c123.10');
      try
        if Result = 4 then Exit;
      finally
        WriteLn('c123.8', ' E=', E);
        WriteLn('c123.9 ', E);
      end;
    end;
    WriteLn('c123.11', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        if L1 = 0 then Break;
        WriteLn('c123.12 ', L1);
      except
        on E: Exception do begin
          WriteLn('c123.13 ', E.Message);
        end;
      end;
      WriteLn('c123.14', ' E=', E, ' X=', X);
    end;
    WriteLn('c123.15', ' E=', E, ' X=', X);
  end;
  WriteLn('c123.16', ' E=', E, ' X=', X);
end;
function C123F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    E := E + 3;
    X := X + 7;
  until W1 >= 2;
  WriteLn('c123.17', ' E=', E, ' X=', X);
  try
    for L2 := 0 to 0 do begin
      Exit;
    end;
    WriteLn('c123.18', ' E=', E, ' X=', X);
    for L2 := 1 to 3 do begin
      try
        if E > 1 then raise Exception.Create('c123.19');
        Result := Result + C123F0(N);
        raise Exception.Create('c123.20');
      except
        WriteLn('c123.21');
        E := E + 2;
        Exit;
      end;
      WriteLn('c123.22', ' E=', E, ' X=', X);
      WriteLn('c123.23 ', L2);
    end;
    WriteLn('c123.24', ' E=', E, ' X=', X);
    raise Exception.Create('c123.25');
  except
    on X: Exception do begin
      WriteLn('c123.33 ', X.Message);
      try
        for L3 := 0 to 3 do begin
          if E <> 4 then begin Result := 20; Exit; end;
          E := E + 3;
        end;
        WriteLn('c123.26', ' E=', E);
        WriteLn('c123.27 ', N);
      finally
        WriteLn('c123.28', ' E=', E);
        try
          Result := Result + 5;
        finally
          WriteLn('c123.29', ' E=', E);
          E := E + 8;
        end;
        try
          E := E + 8;
          E := E + 9;
          if N < 2 then raise Exception.Create('c123.30');
        except
          on E: Exception do begin
            WriteLn('c123.31 ', E.Message);
            raise;
          end;
        end;
        WriteLn('c123.32', ' E=', E);
      end;
      Exit;
    end;
  end;
  WriteLn('c123.34', ' E=', E, ' X=', X);
end;
procedure C123;
var V {:Integer};
begin
  WriteLn('case 123');
  E := 0; X := 0;
  try
    V := C123F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C123F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C123F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C124P0(N: Integer); forward;
procedure C124P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c124.1 ', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      WriteLn('c124.2 ', X);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N = 0 then Exit;
      until W3 >= 1;
      WriteLn('c124.3', ' E=', E, ' X=', X);
      raise Exception.Create('c124.4');
    except
      on E: Exception do begin
        WriteLn('c124.6 ', E.Message);
        if X = 3 then raise Exception.Create('c124.5');
      end;
    end;
    WriteLn('c124.7', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if X <> 0 then raise Exception.Create('c124.8');
    until W2 >= 0;
    WriteLn('c124.9', ' E=', E, ' X=', X);
  until W1 >= 1;
  WriteLn('c124.10', ' E=', E, ' X=', X);
end;
procedure C124;
var V {:Integer};
begin
  WriteLn('case 124');
  E := 0; X := 0;
  try
    C124P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C124P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C124P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C125F0(N: Integer): Integer; forward;
//fpc: function C125F1(N: Integer): Integer; forward;
function C125F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    V := C125F1(N - 1) + 3;
    WriteLn('c125.1 ', V);
  end;
  WriteLn('c125.2', ' E=', E, ' X=', X);
  try
    Exit;
    Result := Result + C125F1(N - 2);
    if E > 3 then raise Exception.Create('c125.3');
  except
    on E: Exception do begin
      WriteLn('c125.6 ', E.Message);
      for L2 := 0 to 1 do begin
        if X < 2 then Continue;
      end;
      WriteLn('c125.4', ' X=', X);
      if X > 2 then raise Exception.Create('c125.5');
    end;
  end;
  WriteLn('c125.7', ' E=', E, ' X=', X);
end;
function C125F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    if X < 4 then raise Exception.Create('c125.8');
    if Result > 3 then Exit;
    Exit;
  finally
    WriteLn('c125.9', ' E=', E, ' X=', X);
  end;
end;
procedure C125;
var V {:Integer};
begin
  WriteLn('case 125');
  E := 0; X := 0;
  try
    V := C125F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C126F0(N: Integer): Integer; forward;
//fpc: procedure C126P1(N: Integer); forward;
function C126F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    X := X + 3;
    X := X + 1;
  finally
    WriteLn('c126.1', ' E=', E, ' X=', X);
  end;
end;
procedure C126P1(N {:Integer});
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      WriteLn('c126.2 ', X);
      X := X + 8;
      raise Exception.Create('c126.3');
    except
      on E: Exception do begin
        WriteLn('c126.7 ', E.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          W3 := 0;
          while W3 < 3 do begin
            W3 := W3 + 1;
            if X <> 1 then Break;
          end;
          WriteLn('c126.4', ' X=', X);
          if N <> 4 then raise Exception.Create('c126.5');
        until W2 >= 1;
        WriteLn('c126.6', ' X=', X);
      end;
    end;
    WriteLn('c126.8', ' E=', E, ' X=', X);
    C126P1(N - 1);
  finally
    WriteLn('c126.9', ' E=', E, ' X=', X);
  end;
end;
procedure C126;
var V {:Integer};
begin
  WriteLn('case 126');
  E := 0; X := 0;
  try
    C126P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C127F0(N: Integer): Integer; forward;
function C127F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        try
          Result := Result + 4;
        finally
          WriteLn('c127.1', ' E=', E, ' X=', X);
          X := X + 5;
          if C127F0(N - 1) > 2 then WriteLn('c127.2');
        end;
        try
          WriteLn('c127.3');
          if N < 3 then raise Exception.Create('c127.4');
        except
          on X: Exception do begin
            WriteLn('c127.5 ', X.Message);
            if N <> 2 then Exit;
          end;
        end;
        WriteLn('c127.6', ' E=', E, ' X=', X);
        if E < 4 then raise Exception.Create('c127.7');
      except
        on E: Exception do begin
          WriteLn('c127.9 ', E.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            X := X + 9;
          until W3 >= 3;
          WriteLn('c127.8', ' X=', X);
          X := X + 8;
          if X > 4 then Exit;
        end;
      end;
      WriteLn('c127.10', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if E <> 0 then raise Exception.Create('c127.11');
          WriteLn('c127.12 ', X);
          raise Exception.Create('c127.13');
        except
          on X: Exception do begin
            WriteLn('c127.14 ', X.Message);
            E := E + 8;
            if W1 > 3 then Break;
          end;
        end;
        WriteLn('c127.15', ' E=', E, ' X=', X);
      until W2 >= 0;
      WriteLn('c127.16', ' E=', E, ' X=', X);
    end;
    WriteLn('c127.17', ' E=', E, ' X=', X);
    try
      X := X + 8;
      if C127F0(N - 2) > 2 then WriteLn('c127.18');
      raise Exception.Create('c127.19');
    except
      on E: Exception do begin
        WriteLn('c127.34 ', E.Message);
        if Result = 4 then raise;
        try
          try
            if N > 3 then Exit;
            raise Exception.Create('c127.20');
          except
            on E: Exception do begin
              WriteLn('c127.22 ', E.Message);
              WriteLn('c127.21');
              if Result > 4 then raise;
            end;
          end;
          WriteLn('c127.23', ' X=', X);
        except
          on E: Exception do begin
            WriteLn('c127.31 ', E.Message);
            try
              WriteLn('c127.24 ', Result);
              WriteLn('c127.25');
            except
              WriteLn('c127.27');
              if Result < 1 then Exit;
              if N > 1 then raise Exception.Create('c127.26');
            end;
            WriteLn('c127.28', ' X=', X);
            if Result <> 2 then raise Exception.Create('c127.29');
            if N > 0 then raise Exception.Create('c127.30');
          end;
        end;
        WriteLn('c127.32', ' X=', X);
        if Result < 2 then raise Exception.Create('c127.33');
      end;
    end;
    WriteLn('c127.35', ' E=', E, ' X=', X);
    for L1 := 0 to 1 do begin
      WriteLn('c127.36 ', E);
      for L2 := 1 to 0 do begin
        WriteLn('c127.37 ', Result);
        if N < 1 then Exit;
      end;
      WriteLn('c127.38', ' E=', E, ' X=', X);
    end;
    WriteLn('c127.39', ' E=', E, ' X=', X);
  finally
    WriteLn('c127.40', ' E=', E, ' X=', X);
  end;
end;
procedure C127;
var V {:Integer};
begin
  WriteLn('case 127');
  E := 0; X := 0;
  try
    V := C127F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C127F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C127F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C128P0(N: Integer); forward;
//fpc: function C128F1(N: Integer): Integer; forward;
procedure C128P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c128.1 base'); Exit; end;
  try
    if N > 0 then Exit;
    X := X + 8;
  finally
    WriteLn('c128.2', ' E=', E, ' X=', X);
  end;
end;
function C128F1(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    C128P0(N - 1);
    if N <> 3 then begin Result := 96; Exit; end;
    if Result < 3 then begin Result := 73; Exit; end;
  finally
    WriteLn('c128.3', ' E=', E, ' X=', X);
  end;
end;
procedure C128;
var V {:Integer};
begin
  WriteLn('case 128');
  E := 0; X := 0;
  try
    V := C128F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C129P0(N: Integer); forward;
//fpc: procedure C129P1(N: Integer); forward;
procedure C129P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    C129P0(N - 2);
    if E = 4 then raise Exception.Create('c129.1');
    C129P1(N - 1);
  finally
    WriteLn('c129.2', ' E=', E, ' X=', X);
  end;
end;
procedure C129P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c129.3 base'); Exit; end;
  try
    X := X + 7;
    try
      try
        if N <> 0 then raise Exception.Create('c129.4');
        C129P1(N - 1);
      finally
        WriteLn('c129.5', ' E=', E, ' X=', X);
      end;
      C129P1(N - 1);
      if N <> 1 then raise Exception.Create('c129.6');
    except
      on X: Exception do begin
        WriteLn('c129.10 ', X.Message);
        for L2 := 2 downto 0 do begin
          try
            if N <> 1 then Exit;
            E := E + 5;
          except
            on E: Exception do begin
              WriteLn('c129.7 ', E.Message);
              if N > 0 then raise;
            end;
          end;
          WriteLn('c129.8', ' E=', E);
          if E > 0 then Exit;
        end;
        WriteLn('c129.9', ' E=', E);
        if E > 0 then Exit;
      end;
    end;
    WriteLn('c129.11', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      for L2 := 3 downto 1 do begin
        try
          X := X + 4;
          if X > 3 then raise Exception.Create('c129.12');
          if X < 4 then raise Exception.Create('c129.13');
        except
          on E: Exception do begin
            WriteLn('c129.14 ', E.Message);
            if N = 0 then Break;
          end;
        end;
        WriteLn('c129.15', ' E=', E, ' X=', X);
      end;
      WriteLn('c129.16', ' E=', E, ' X=', X);
      if E < 3 then Exit;
    end;
    WriteLn('c129.17', ' E=', E, ' X=', X);
  finally
    WriteLn('c129.18', ' E=', E, ' X=', X);
  end;
end;
procedure C129;
var V {:Integer};
begin
  WriteLn('case 129');
  E := 0; X := 0;
  try
    C129P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C129P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C129P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C130F0(N: Integer): Integer; forward;
//fpc: procedure C130P1(N: Integer); forward;
//fpc: procedure C130P2(N: Integer); forward;
function C130F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  for L1 := 0 to 0 do begin
    C130P1(N - 2);
  end;
  WriteLn('c130.1', ' E=', E, ' X=', X);
  E := E + 6;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if X = 4 then Exit;
  end;
  WriteLn('c130.2', ' E=', E, ' X=', X);
end;
procedure C130P1(N {:Integer});
var L1 {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    for L1 := 1 to 2 do begin
      try
        WriteLn('c130.3');
        raise Exception.Create('c130.4');
      except
        on X: Exception do begin
          WriteLn('c130.11 ', X.Message);
          W3 := 0;
          while W3 < 2 do begin
            W3 := W3 + 1;
            V := C130F0(N - 1) + 1;
            WriteLn('c130.5 ', V);
            Exit;
          end;
          WriteLn('c130.6', ' E=', E);
          try
            if N = 0 then Break;
            raise Exception.Create('c130.7');
          except
            on E: Exception do begin
              WriteLn('c130.9 ', E.Message);
              if N < 4 then Break;
              if L1 = 3 then raise Exception.Create('c130.8');
            end;
          end;
          WriteLn('c130.10', ' E=', E);
        end;
      end;
      WriteLn('c130.12', ' E=', E, ' X=', X);
    end;
    WriteLn('c130.13', ' E=', E, ' X=', X);
    if E <> 3 then Exit;
    C130P1(N - 1);
  finally
    WriteLn('c130.14', ' E=', E, ' X=', X);
  end;
end;
procedure C130P2(N {:Integer});
var L2 {:Integer};
begin
  try
    try
      E := E + 4;
      raise Exception.Create('c130.15');
    except
      on E: Exception do begin
        WriteLn('c130.16 ', E.Message);
        Exit;
      end;
    end;
    WriteLn('c130.17', ' E=', E, ' X=', X);
    try
      for L2 := 0 to 1 do begin
        try
          C130P1(N);
          raise Exception.Create('c130.18');
        except
          on E: Exception do begin
            WriteLn('c130.19 ', E.Message);
            C130P1(N);
          end;
        end;
        WriteLn('c130.20', ' E=', E, ' X=', X);
      end;
      WriteLn('c130.21', ' E=', E, ' X=', X);
      if N = 1 then raise Exception.Create('c130.22');
    except
      on X: Exception do begin
        WriteLn('c130.23 ', X.Message);
      end;
    end;
    WriteLn('c130.24', ' E=', E, ' X=', X);
  finally
    WriteLn('c130.25', ' E=', E, ' X=', X);
  end;
end;
procedure C130;
var V {:Integer};
begin
  WriteLn('case 130');
  E := 0; X := 0;
  try
    C130P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C130F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C131P0(N: Integer); forward;
//fpc: function C131F1(N: Integer): Integer; forward;
//fpc: function C131F2(N: Integer): Integer; forward;
procedure C131P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c131.1 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C131P0(N - 1);
        if W1 <> 0 then Break;
        raise Exception.Create('c131.2');
      except
        WriteLn('c131.3');
        Exit;
        if W2 = 1 then Exit;
        Exit;
      end;
      WriteLn('c131.4', ' E=', E, ' X=', X);
      if W1 > 4 then Continue;
    until W2 >= 2;
    WriteLn('c131.5', ' E=', E, ' X=', X);
    V := C131F1(N - 2) + 3;
    WriteLn('c131.6 ', V);
  until W1 >= 0;
  WriteLn('c131.7', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    if X <> 2 then Continue;
    if E > 1 then Exit;
  end;
  WriteLn('c131.8', ' E=', E, ' X=', X);
  for L1 := 1 to 0 do begin
    try
      E := E + 7;
      raise Exception.Create('c131.9');
    except
      on E: Exception do begin
        WriteLn('c131.10 ', E.Message);
        raise;
      end;
    end;
    WriteLn('c131.11', ' E=', E, ' X=', X);
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        WriteLn('c131.12');
      end;
      WriteLn('c131.13', ' E=', E, ' X=', X);
      raise Exception.Create('c131.14');
    except
      on E: Exception do begin
        WriteLn('c131.17 ', E.Message);
        if L1 < 1 then raise;
        for L3 := 0 downto 0 do begin
          if X <> 0 then raise Exception.Create('c131.15');
          X := X + 6;
        end;
        WriteLn('c131.16', ' X=', X);
        Exit;
      end;
    end;
    WriteLn('c131.18', ' E=', E, ' X=', X);
  end;
  WriteLn('c131.19', ' E=', E, ' X=', X);
end;
function C131F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  C131P0(N - 1);
  if X = 0 then begin Result := 37; Exit; end;
end;
function C131F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  try
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      try
        try
          if W1 < 3 then Continue;
        except
          on E: Exception do begin
            WriteLn('c131.21 ', E.Message);
            raise Exception.Create('c131.20');
          end;
        end;
        WriteLn('c131.22', ' E=', E, ' X=', X);
        for L3 := 1 to 1 do begin
          X := X + 9;
        end;
        WriteLn('c131.23', ' E=', E, ' X=', X);
        raise Exception.Create('c131.24');
      except
        on E: Exception do begin
          WriteLn('c131.26 ', E.Message);
          X := X + 1;
          V := C131F1(N) + 2;
          WriteLn('c131.25 ', V);
        end;
      end;
      WriteLn('c131.27', ' E=', E, ' X=', X);
      try
        try
          Result := Result + C131F1(N);
          WriteLn('c131.28 ', Result);
          raise Exception.Create('c131.29');
        except
          on E: Exception do begin
            WriteLn('c131.30 ', E.Message);
            Break;
          end;
        end;
        WriteLn('c131.31', ' E=', E, ' X=', X);
      finally
        WriteLn('c131.32', ' E=', E, ' X=', X);
        if Result > 3 then raise Exception.Create('c131.33');
        WriteLn('c131.34 ', X);
      end;
    end;
    WriteLn('c131.35', ' E=', E, ' X=', X);
    try
      if X < 4 then raise Exception.Create('c131.36');
      raise Exception.Create('c131.37');
    except
      on E: Exception do begin
        WriteLn('c131.44 ', E.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          try
            WriteLn('c131.38 ', N);
            raise Exception.Create('c131.39');
          except
            on X: Exception do begin
              WriteLn('c131.40 ', X.Message);
              Result := Result + 2;
              if N > 0 then Continue;
            end;
          end;
          WriteLn('c131.41', ' X=', X);
          if W2 < 2 then Continue;
        until W2 >= 0;
        WriteLn('c131.42', ' X=', X);
        WriteLn('c131.43 ', N);
        Exit;
      end;
    end;
    WriteLn('c131.45', ' E=', E, ' X=', X);
  finally
    WriteLn('c131.46', ' E=', E, ' X=', X);
  end;
end;
procedure C131;
var V {:Integer};
begin
  WriteLn('case 131');
  E := 0; X := 0;
  try
    V := C131F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C131P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C132F0(N: Integer): Integer; forward;
//fpc: procedure C132P1(N: Integer); forward;
//fpc: function C132F2(N: Integer): Integer; forward;
function C132F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    for L1 := 2 downto 0 do begin
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          V := C132F2(N - 1) + 0;
          WriteLn('c132.1 ', V);
          if E > 3 then Break;
        except
          on X: Exception do begin
            WriteLn('c132.2 ', X.Message);
            if Result <> 4 then Exit;
          end;
        end;
        WriteLn('c132.3', ' E=', E, ' X=', X);
        C132P1(N - 2);
      until W2 >= 1;
      WriteLn('c132.4', ' E=', E, ' X=', X);
      X := X + 8;
    end;
    WriteLn('c132.5', ' E=', E, ' X=', X);
    E := E + 5;
  finally
    WriteLn('c132.6', ' E=', E, ' X=', X);
  end;
end;
procedure C132P1(N {:Integer});
begin
  if N <= 0 then Exit;
  E := E + 2;
  if E <> 4 then raise Exception.Create('c132.7');
end;
function C132F2(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    try
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        Result := Result + 4;
      end;
      WriteLn('c132.8', ' E=', E, ' X=', X);
      for L2 := 1 to 3 do begin
        try
          if Result = 4 then Continue;
        except
          on E: Exception do begin
            WriteLn('c132.10 ', E.Message);
            WriteLn('c132.9 ', Result);
            if X < 1 then raise;
          end;
        end;
        WriteLn('c132.11', ' E=', E, ' X=', X);
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          WriteLn('c132.12');
          Result := Result + 6;
        end;
        WriteLn('c132.13', ' E=', E, ' X=', X);
      end;
      WriteLn('c132.14', ' E=', E, ' X=', X);
      raise Exception.Create('c132.15');
    except
      on X: Exception do begin
        WriteLn('c132.25 ', X.Message);
        for L2 := 0 to 2 do begin
          try
            V := C132F2(N - 2) + 1;
            WriteLn('c132.16 ', V);
            raise Exception.Create('c132.17');
          except
            WriteLn('c132.18');
            Exit;
            if L2 = 1 then begin Result := 43; Exit; end;
            if Result > 3 then Break;
          end;
          WriteLn('c132.19', ' E=', E);
        end;
        WriteLn('c132.20', ' E=', E);
        for L2 := 1 downto 1 do begin
          try
            E := E + 8;
          except
            WriteLn('c132.22');
            if L2 = 0 then raise Exception.Create('c132.21');
          end;
          WriteLn('c132.23', ' E=', E);
          C132P1(N);
        end;
        WriteLn('c132.24', ' E=', E);
        Exit;
      end;
    end;
    WriteLn('c132.26', ' E=', E, ' X=', X);
    WriteLn('c132.27 ', X);
  finally
    WriteLn('c132.28', ' E=', E, ' X=', X);
  end;
end;
procedure C132;
var V {:Integer};
begin
  WriteLn('case 132');
  E := 0; X := 0;
  try
    V := C132F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C133P0(N: Integer); forward;
//fpc: function C133F1(N: Integer): Integer; forward;
//fpc: procedure C133P2(N: Integer); forward;
procedure C133P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c133.1 base'); Exit; end;
  X := X + 9;
  if N <> 4 then raise Exception.Create('c133.2');
  if X = 2 then Exit;
end;
function C133F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if Result < 4 then Continue;
          C133P0(N);
          raise Exception.Create('c133.3');
        except
          on X: Exception do begin
            WriteLn('c133.4 ', X.Message);
            if W2 > 0 then Continue;
            Break;
          end;
        end;
        WriteLn('c133.5', ' E=', E, ' X=', X);
        try
          if W1 < 1 then raise Exception.Create('c133.6');
        finally
          WriteLn('c133.7', ' E=', E, ' X=', X);
        end;
      until W2 >= 2;
      WriteLn('c133.8', ' E=', E, ' X=', X);
    until W1 >= 0;
    WriteLn('c133.9', ' E=', E, ' X=', X);
    E := E + 5;
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      C133P2(N - 1);
      WriteLn('c133.10 ', N);
    end;
    WriteLn('c133.11', ' E=', E, ' X=', X);
  finally
    WriteLn('c133.12', ' E=', E, ' X=', X);
  end;
end;
procedure C133P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c133.13 base'); Exit; end;
  E := E + 9;
  X := X + 6;
  C133P0(N - 1);
end;
procedure C133;
var V {:Integer};
begin
  WriteLn('case 133');
  E := 0; X := 0;
  try
    C133P2(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C133F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C134P0(N: Integer); forward;
//fpc: function C134F1(N: Integer): Integer; forward;
//fpc: procedure C134P2(N: Integer); forward;
procedure C134P0(N {:Integer});
begin
  if N <= 0 then Exit;
  if X = 4 then Exit;
  if E > 3 then Exit;
end;
function C134F1(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    C134P0(N);
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        WriteLn('c134.1 ', W2);
        if E <> 4 then Break;
      until W2 >= 3;
      WriteLn('c134.2', ' E=', E, ' X=', X);
    finally
      WriteLn('c134.3', ' E=', E, ' X=', X);
    end;
    if X > 1 then begin Result := 30; Exit; end;
  finally
    WriteLn('c134.4', ' E=', E, ' X=', X);
  end;
end;
procedure C134P2(N {:Integer});
var L1 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      C134P0(N);
      try
        if N > 0 then Continue;
        E := E + 1;
      finally
        WriteLn('c134.5', ' E=', E, ' X=', X);
        V := 3 * C134F1(N);
        WriteLn('c134.6 ', V);
        WriteLn('c134.7 ', N);
      end;
      if N <> 3 then raise Exception.Create('c134.8');
    except
      WriteLn('c134.9');
      if X <> 3 then Continue;
    end;
    WriteLn('c134.10', ' E=', E, ' X=', X);
    try
      if X > 4 then raise Exception.Create('c134.11');
      try
        if E <> 3 then Exit;
        WriteLn('c134.12 ', E);
        raise Exception.Create('c134.13');
      except
        on X: Exception do begin
          WriteLn('c134.15 ', X.Message);
          WriteLn('c134.14 ', N);
          if N > 3 then Continue;
        end;
      end;
      WriteLn('c134.16', ' E=', E, ' X=', X);
      raise Exception.Create('c134.17');
    except
      on E: Exception do begin
        WriteLn('c134.20 ', E.Message);
        try
          X := X + 2;
        except
          on X: Exception do begin
            WriteLn('c134.18 ', X.Message);
            if W1 <> 3 then Break;
            Exit;
          end;
        end;
        WriteLn('c134.19', ' X=', X);
        if W1 > 4 then raise;
      end;
    end;
    WriteLn('c134.21', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c134.22', ' E=', E, ' X=', X);
  WriteLn('c134.23');
  for L1 := 0 to 2 do begin
    if N > 4 then Break;
  end;
  WriteLn('c134.24', ' E=', E, ' X=', X);
end;
procedure C134;
var V {:Integer};
begin
  WriteLn('case 134');
  E := 0; X := 0;
  try
    V := C134F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C135F0(N: Integer): Integer; forward;
//fpc: function C135F1(N: Integer): Integer; forward;
//fpc: function C135F2(N: Integer): Integer; forward;
function C135F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      try
        try
          if Result < 0 then Exit;
          Result := Result + 3;
        finally
          WriteLn('c135.1', ' E=', E, ' X=', X);
          WriteLn('c135.2 ', E);
        end;
        V := C135F1(N - 2) + 0;
        WriteLn('c135.3 ', V);
      finally
        WriteLn('c135.4', ' E=', E, ' X=', X);
        E := E + 2;
      end;
      if N = 0 then raise Exception.Create('c135.5');
    except
      on E: Exception do begin
        WriteLn('c135.21 ', E.Message);
        try
          try
            X := X + 7;
            WriteLn('c135.6 ', N);
            raise Exception.Create('c135.7');
          except
            WriteLn('c135.8');
          end;
          WriteLn('c135.9', ' X=', X);
          Result := Result + C135F1(N - 2);
          raise Exception.Create('c135.10');
        except
          on X: Exception do begin
            WriteLn('c135.14 ', X.Message);
            try
              WriteLn('c135.11');
            finally
              WriteLn('c135.12');
              WriteLn('c135.13 ', N);
            end;
            if N > 1 then raise;
          end;
        end;
        WriteLn('c135.15', ' X=', X);
        try
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if W3 = 0 then Continue;
          until W3 >= 1;
          WriteLn('c135.16', ' X=', X);
        finally
          WriteLn('c135.17', ' X=', X);
          WriteLn('c135.18 ', Result);
          if X > 1 then raise Exception.Create('c135.19');
        end;
        raise Exception.Create('c135.20');
      end;
    end;
    WriteLn('c135.22', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        for L3 := 1 downto 0 do begin
          if N < 2 then Break;
          if N > 1 then raise Exception.Create('c135.23');
        end;
        WriteLn('c135.24', ' E=', E, ' X=', X);
        WriteLn('c135.25 ', E);
      except
        on X: Exception do begin
          WriteLn('c135.26 ', X.Message);
          if N <> 2 then Continue;
        end;
      end;
      WriteLn('c135.27', ' E=', E, ' X=', X);
    end;
    WriteLn('c135.28', ' E=', E, ' X=', X);
  finally
    WriteLn('c135.29', ' E=', E, ' X=', X);
  end;
end;
function C135F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      Exit;
    end;
    WriteLn('c135.30', ' E=', E, ' X=', X);
    try
      E := E + 1;
      for L2 := 0 to 1 do begin
        try
          if X > 4 then Exit;
          raise Exception.Create('c135.31');
        except
          on E: Exception do begin
            WriteLn('c135.32 ', E.Message);
            if Result = 1 then Exit;
          end;
        end;
        WriteLn('c135.33', ' E=', E, ' X=', X);
        Result := Result + C135F1(N - 1);
      end;
      WriteLn('c135.34', ' E=', E, ' X=', X);
    finally
      WriteLn('c135.35', ' E=', E, ' X=', X);
    end;
    C135F2(N - 1);
  finally
    WriteLn('c135.36', ' E=', E, ' X=', X);
  end;
end;
function C135F2(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      Result := Result + 4;
      W2 := 0;
      while W2 < 3 do begin
        W2 := W2 + 1;
        try
          if X < 0 then raise Exception.Create('c135.37');
          Exit;
          if X > 3 then raise Exception.Create('c135.38');
        except
          on E: Exception do begin
            WriteLn('c135.39 ', E.Message);
            X := X + 1;
            Exit;
            if N > 2 then Break;
          end;
        end;
        WriteLn('c135.40', ' E=', E, ' X=', X);
        if W1 < 2 then Exit;
      end;
      WriteLn('c135.41', ' E=', E, ' X=', X);
    until W1 >= 2;
    WriteLn('c135.42', ' E=', E, ' X=', X);
    if X > 2 then begin Result := 94; Exit; end;
  finally
    WriteLn('c135.43', ' E=', E, ' X=', X);
  end;
end;
procedure C135;
var V {:Integer};
begin
  WriteLn('case 135');
  E := 0; X := 0;
  try
    V := C135F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C135F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C135F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C136P0(N: Integer); forward;
//fpc: procedure C136P1(N: Integer); forward;
procedure C136P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if X <> 1 then Continue;
        if W2 = 4 then Exit;
      until W2 >= 2;
      WriteLn('c136.1', ' E=', E, ' X=', X);
      for L2 := 0 to 2 do begin
        C136P1(N - 1);
        try
          WriteLn('c136.2');
          E := E + 8;
        finally
          WriteLn('c136.3', ' E=', E, ' X=', X);
        end;
      end;
      WriteLn('c136.4', ' E=', E, ' X=', X);
      raise Exception.Create('c136.5');
    except
      on X: Exception do begin
        WriteLn('c136.7 ', X.Message);
        if E > 2 then raise Exception.Create('c136.6');
        C136P0(N - 1);
      end;
    end;
    WriteLn('c136.8', ' E=', E, ' X=', X);
    for L1 := 0 downto 0 do begin
      try
        WriteLn('c136.9 ', L1);
        if X = 4 then Break;
        raise Exception.Create('c136.10');
      except
        on X: Exception do begin
          WriteLn('c136.11 ', X.Message);
          if N = 3 then Break;
        end;
      end;
      WriteLn('c136.12', ' E=', E, ' X=', X);
      WriteLn('c136.13');
    end;
    WriteLn('c136.14', ' E=', E, ' X=', X);
  finally
    WriteLn('c136.15', ' E=', E, ' X=', X);
  end;
end;
procedure C136P1(N {:Integer});
begin
  if N <= 0 then Exit;
  X := X + 6;
  C136P1(N - 1);
end;
procedure C136;
var V {:Integer};
begin
  WriteLn('case 136');
  E := 0; X := 0;
  try
    C136P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C136P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C136P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C137F0(N: Integer): Integer; forward;
//fpc: function C137F1(N: Integer): Integer; forward;
//fpc: function C137F2(N: Integer): Integer; forward;
function C137F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  E := E + 5;
  for L1 := 1 downto 1 do begin
    C137F2(N - 1);
  end;
  WriteLn('c137.1', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if C137F0(N - 2) > 3 then WriteLn('c137.2');
      X := X + 4;
    finally
      WriteLn('c137.3', ' E=', E, ' X=', X);
      Result := Result + 3;
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        WriteLn('c137.4 ', W1);
      end;
      WriteLn('c137.5', ' E=', E, ' X=', X);
    end;
    if X < 3 then Exit;
  end;
  WriteLn('c137.6', ' E=', E, ' X=', X);
end;
function C137F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        if X < 1 then Break;
        if Result < 4 then Exit;
        if Result = 1 then raise Exception.Create('c137.7');
      except
        on E: Exception do begin
          WriteLn('c137.13 ', E.Message);
          try
            if W1 = 3 then Break;
            if W1 > 2 then raise Exception.Create('c137.8');
            raise Exception.Create('c137.9');
          except
            on X: Exception do begin
              WriteLn('c137.11 ', X.Message);
              if Result = 4 then begin Result := 54; Exit; end;
              WriteLn('c137.10 ', W1);
              Exit;
            end;
          end;
          WriteLn('c137.12', ' X=', X);
          if W1 > 2 then Exit;
        end;
      end;
      WriteLn('c137.14', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c137.15', ' E=', E, ' X=', X);
    X := X + 2;
    for L1 := 0 to 0 do begin
      try
        V := C137F2(N - 2) + 3;
        WriteLn('c137.16 ', V);
        if X <> 2 then Continue;
        raise Exception.Create('c137.17');
      except
        WriteLn('c137.20');
        try
          E := E + 4;
          Result := Result + 7;
        except
          WriteLn('c137.18');
        end;
        WriteLn('c137.19', ' E=', E);
        Exit;
      end;
      WriteLn('c137.21', ' E=', E, ' X=', X);
    end;
    WriteLn('c137.22', ' E=', E, ' X=', X);
  finally
    WriteLn('c137.23', ' E=', E, ' X=', X);
  end;
end;
function C137F2(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  Result := Result + 1;
  if Result <> 2 then raise Exception.Create('c137.24');
end;
procedure C137;
var V {:Integer};
begin
  WriteLn('case 137');
  E := 0; X := 0;
  try
    V := C137F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C137F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C138F0(N: Integer): Integer; forward;
//fpc: procedure C138P1(N: Integer); forward;
//fpc: function C138F2(N: Integer): Integer; forward;
function C138F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  C138P1(N - 1);
  for L1 := 1 to 0 do begin
    X := X + 9;
  end;
  WriteLn('c138.1', ' E=', E, ' X=', X);
end;
procedure C138P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W1 < 3 then raise Exception.Create('c138.2');
        Exit;
        raise Exception.Create('c138.3');
      except
        on E: Exception do begin
          WriteLn('c138.4 ', E.Message);
          C138P1(N - 1);
          if X < 3 then raise;
        end;
      end;
      WriteLn('c138.5', ' E=', E, ' X=', X);
      X := X + 4;
    until W2 >= 3;
    WriteLn('c138.6', ' E=', E, ' X=', X);
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if X > 0 then Break;
        WriteLn('c138.7 ', W1);
      end;
      WriteLn('c138.8', ' E=', E, ' X=', X);
    finally
      WriteLn('c138.9', ' E=', E, ' X=', X);
      E := E + 6;
    end;
  end;
  WriteLn('c138.10', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    if W1 < 4 then Exit;
    if N <> 1 then Exit;
  end;
  WriteLn('c138.11', ' E=', E, ' X=', X);
  Exit;
end;
function C138F2(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  try
    Result := Result + C138F0(N);
    try
      if N < 4 then begin Result := 95; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c138.14 ', E.Message);
        WriteLn('c138.12 ', X);
        W2 := 0;
        while W2 < 1 do begin
          W2 := W2 + 1;
          if Result = 4 then begin Result := 15; Exit; end;
          if N = 4 then begin Result := 55; Exit; end;
        end;
        WriteLn('c138.13', ' X=', X);
        Exit;
      end;
    end;
    WriteLn('c138.15', ' E=', E, ' X=', X);
  finally
    WriteLn('c138.16', ' E=', E, ' X=', X);
  end;
end;
procedure C138;
var V {:Integer};
begin
  WriteLn('case 138');
  E := 0; X := 0;
  try
    V := C138F2(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C138F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C138P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C139P0(N: Integer); forward;
//fpc: procedure C139P1(N: Integer); forward;
procedure C139P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c139.1 base'); Exit; end;
  Exit;
  for L1 := 0 to 2 do begin
    try
      for L3 := 0 downto 0 do begin
        C139P0(N - 1);
      end;
      WriteLn('c139.2', ' E=', E, ' X=', X);
      raise Exception.Create('c139.3');
    except
      WriteLn('c139.4');
      Break;
    end;
    WriteLn('c139.5', ' E=', E, ' X=', X);
    if E <> 1 then Exit;
  end;
  WriteLn('c139.6', ' E=', E, ' X=', X);
end;
procedure C139P1(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c139.7 base'); Exit; end;
  X := X + 5;
  for L1 := 2 downto 0 do begin
    E := E + 4;
    try
      if X <> 2 then Exit;
    finally
      WriteLn('c139.8', ' E=', E, ' X=', X);
    end;
  end;
  WriteLn('c139.9', ' E=', E, ' X=', X);
end;
procedure C139;
var V {:Integer};
begin
  WriteLn('case 139');
  E := 0; X := 0;
  try
    C139P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C139P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C140F0(N: Integer): Integer; forward;
function C140F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    X := X + 6;
    if Result > 1 then Exit;
    if X <> 1 then raise Exception.Create('c140.1');
  finally
    WriteLn('c140.2', ' E=', E, ' X=', X);
  end;
end;
procedure C140;
var V {:Integer};
begin
  WriteLn('case 140');
  E := 0; X := 0;
  try
    V := C140F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C140F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C140F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C141F0(N: Integer): Integer; forward;
function C141F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    Result := Result + C141F0(N - 2);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        if Result <> 0 then Continue;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if X > 0 then Exit;
        until W3 >= 3;
        WriteLn('c141.1', ' E=', E, ' X=', X);
      finally
        WriteLn('c141.2', ' E=', E, ' X=', X);
      end;
    end;
    WriteLn('c141.3', ' E=', E, ' X=', X);
  finally
    WriteLn('c141.4', ' E=', E, ' X=', X);
  end;
end;
procedure C141;
var V {:Integer};
begin
  WriteLn('case 141');
  E := 0; X := 0;
  try
    V := C141F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C142P0(N: Integer); forward;
//fpc: procedure C142P1(N: Integer); forward;
//fpc: procedure C142P2(N: Integer); forward;
procedure C142P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      X := X + 2;
    except
      WriteLn('c142.1');
      if X > 1 then Exit;
    end;
    WriteLn('c142.2', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        try
          if W1 > 0 then Exit;
        finally
          WriteLn('c142.3', ' E=', E, ' X=', X);
        end;
        if N <> 4 then raise Exception.Create('c142.4');
      except
        on X: Exception do begin
          WriteLn('c142.6 ', X.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if W1 <> 3 then Exit;
            if W3 > 1 then Continue;
          until W3 >= 2;
          WriteLn('c142.5', ' E=', E);
          E := E + 8;
          Break;
        end;
      end;
      WriteLn('c142.7', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        X := X + 9;
      until W2 >= 0;
      WriteLn('c142.8', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c142.9', ' E=', E, ' X=', X);
  finally
    WriteLn('c142.10', ' E=', E, ' X=', X);
  end;
end;
procedure C142P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      C142P0(N);
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 = 0 then Break;
      end;
      WriteLn('c142.11', ' E=', E, ' X=', X);
    finally
      WriteLn('c142.12', ' E=', E, ' X=', X);
      try
        E := E + 4;
      finally
        WriteLn('c142.13', ' E=', E, ' X=', X);
        E := E + 5;
        X := X + 4;
      end;
      WriteLn('c142.14 ', N);
    end;
  end;
  WriteLn('c142.15', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W1 <> 3 then Exit;
      finally
        WriteLn('c142.16', ' E=', E, ' X=', X);
      end;
      X := X + 6;
    until W2 >= 0;
    WriteLn('c142.17', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        if E > 3 then Exit;
      finally
        WriteLn('c142.18', ' E=', E, ' X=', X);
        C142P0(N);
      end;
    end;
    WriteLn('c142.19', ' E=', E, ' X=', X);
  until W1 >= 2;
  WriteLn('c142.20', ' E=', E, ' X=', X);
end;
procedure C142P2(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  try
    for L1 := 0 downto 1 do begin
      if E < 0 then Continue;
      C142P1(N - 1);
    end;
    WriteLn('c142.21', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      if N > 2 then raise Exception.Create('c142.22');
      try
        if X = 1 then Exit;
        if N < 1 then raise Exception.Create('c142.23');
      except
        on X: Exception do begin
          WriteLn('c142.25 ', X.Message);
          C142P1(N);
          WriteLn('c142.24 ', W1);
          if E > 0 then Exit;
        end;
      end;
      WriteLn('c142.26', ' E=', E, ' X=', X);
    until W1 >= 1;
    WriteLn('c142.27', ' E=', E, ' X=', X);
  finally
    WriteLn('c142.28', ' E=', E, ' X=', X);
  end;
end;
procedure C142;
var V {:Integer};
begin
  WriteLn('case 142');
  E := 0; X := 0;
  try
    C142P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C142P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C142P2(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C143P0(N: Integer); forward;
procedure C143P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if X <> 3 then Exit;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        if W1 < 1 then Continue;
        if X = 3 then raise Exception.Create('c143.1');
      except
        on X: Exception do begin
          WriteLn('c143.2 ', X.Message);
          C143P0(N - 1);
          if E > 3 then Break;
        end;
      end;
      WriteLn('c143.3', ' E=', E, ' X=', X);
    until W1 >= 0;
    WriteLn('c143.4', ' E=', E, ' X=', X);
  finally
    WriteLn('c143.5', ' E=', E, ' X=', X);
  end;
end;
procedure C143;
var V {:Integer};
begin
  WriteLn('case 143');
  E := 0; X := 0;
  try
    C143P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C143P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C144F0(N: Integer): Integer; forward;
function C144F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    WriteLn('c144.1 ', N);
    if W1 < 1 then begin Result := 85; Exit; end;
  end;
  WriteLn('c144.2', ' E=', E, ' X=', X);
  Result := Result + 3;
end;
procedure C144;
var V {:Integer};
begin
  WriteLn('case 144');
  E := 0; X := 0;
  try
    V := C144F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C144F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C145F0(N: Integer): Integer; forward;
//fpc: procedure C145P1(N: Integer); forward;
function C145F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    try
      E := E + 5;
      raise Exception.Create('c145.1');
    except
      on X: Exception do begin
        WriteLn('c145.2 ', X.Message);
        raise;
      end;
    end;
    WriteLn('c145.3', ' E=', E, ' X=', X);
    Result := Result + 2;
  finally
    WriteLn('c145.4', ' E=', E, ' X=', X);
  end;
end;
procedure C145P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c145.5 base'); Exit; end;
  try
    WriteLn('c145.6');
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      E := E + 4;
    end;
    WriteLn('c145.7', ' E=', E, ' X=', X);
    C145P1(N - 2);
  finally
    WriteLn('c145.8', ' E=', E, ' X=', X);
  end;
end;
procedure C145;
var V {:Integer};
begin
  WriteLn('case 145');
  E := 0; X := 0;
  try
    C145P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C146F0(N: Integer): Integer; forward;
//fpc: function C146F1(N: Integer): Integer; forward;
//fpc: function C146F2(N: Integer): Integer; forward;
function C146F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    try
      try
        Result := Result + 6;
        E := E + 9;
      finally
        WriteLn('c146.1', ' E=', E, ' X=', X);
        X := X + 2;
        if E > 4 then raise Exception.Create('c146.2');
      end;
    except
      on X: Exception do begin
        WriteLn('c146.5 ', X.Message);
        if N < 4 then raise Exception.Create('c146.3');
        for L3 := 0 to 2 do begin
          Exit;
        end;
        WriteLn('c146.4', ' E=', E);
        Exit;
      end;
    end;
    WriteLn('c146.6', ' E=', E, ' X=', X);
  finally
    WriteLn('c146.7', ' E=', E, ' X=', X);
  end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      try
        if Result > 2 then Exit;
      finally
        WriteLn('c146.8', ' E=', E, ' X=', X);
        X := X + 3;
      end;
    finally
      WriteLn('c146.9', ' E=', E, ' X=', X);
      try
        V := C146F1(N - 1) + 3;
        WriteLn('c146.10 ', V);
        Result := Result + C146F1(N - 1);
      finally
        WriteLn('c146.11', ' E=', E, ' X=', X);
      end;
      try
        WriteLn('c146.12 ', Result);
        if W1 < 4 then raise Exception.Create('c146.13');
      except
        on E: Exception do begin
          WriteLn('c146.15 ', E.Message);
          raise Exception.Create('c146.14');
        end;
      end;
      WriteLn('c146.16', ' E=', E, ' X=', X);
    end;
    if E <> 0 then raise Exception.Create('c146.17');
  end;
  WriteLn('c146.18', ' E=', E, ' X=', X);
end;
function C146F1(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  V := C146F0(N - 1) + 1;
  WriteLn('c146.19 ', V);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N > 4 then Exit;
    if W1 < 3 then raise Exception.Create('c146.20');
  until W1 >= 1;
  WriteLn('c146.21', ' E=', E, ' X=', X);
end;
function C146F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  C146F0(N - 1);
  for L1 := 0 to 1 do begin
    try
      if X < 1 then Break;
      try
        Result := Result + C146F0(N);
      except
        on E: Exception do begin
          WriteLn('c146.24 ', E.Message);
          if X <> 2 then Continue;
          WriteLn('c146.22 ', Result);
          if N = 3 then raise Exception.Create('c146.23');
        end;
      end;
      WriteLn('c146.25', ' E=', E, ' X=', X);
      raise Exception.Create('c146.26');
    except
      on X: Exception do begin
        WriteLn('c146.27 ', X.Message);
        Result := Result + 6;
      end;
    end;
    WriteLn('c146.28', ' E=', E, ' X=', X);
    if Result > 1 then Continue;
  end;
  WriteLn('c146.29', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      WriteLn('c146.30 ', Result);
      raise Exception.Create('c146.31');
    except
      on X: Exception do begin
        WriteLn('c146.32 ', X.Message);
        raise;
      end;
    end;
    WriteLn('c146.33', ' E=', E, ' X=', X);
  end;
  WriteLn('c146.34', ' E=', E, ' X=', X);
end;
procedure C146;
var V {:Integer};
begin
  WriteLn('case 146');
  E := 0; X := 0;
  try
    V := C146F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C147F0(N: Integer): Integer; forward;
function C147F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    try
      if X > 0 then begin Result := 94; Exit; end;
    except
      on X: Exception do begin
        WriteLn('c147.7 ', X.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          for L3 := 2 downto 1 do begin
            Result := Result + 1;
          end;
          WriteLn('c147.1', ' E=', E);
        until W2 >= 1;
        WriteLn('c147.2', ' E=', E);
        for L2 := 1 to 0 do begin
          if N = 0 then Break;
          W3 := 0;
          repeat
            W3 := W3 + 1;
            WriteLn('c147.3 ', L2);
            if L2 <> 1 then raise Exception.Create('c147.4');
          until W3 >= 1;
          WriteLn('c147.5', ' E=', E);
        end;
        WriteLn('c147.6', ' E=', E);
        Exit;
      end;
    end;
    WriteLn('c147.8', ' E=', E, ' X=', X);
    try
      for L2 := 1 downto 1 do begin
        if Result > 4 then begin Result := 28; Exit; end;
        Result := Result + C147F0(N - 2);
      end;
      WriteLn('c147.9', ' E=', E, ' X=', X);
      try
        try
          WriteLn('c147.10 ', N);
        finally
          WriteLn('c147.11', ' E=', E, ' X=', X);
        end;
        WriteLn('c147.12 ', Result);
        if E = 2 then raise Exception.Create('c147.13');
      except
        on E: Exception do begin
          WriteLn('c147.15 ', E.Message);
          if Result > 0 then raise Exception.Create('c147.14');
        end;
      end;
      WriteLn('c147.16', ' E=', E, ' X=', X);
      raise Exception.Create('c147.17');
    except
      on X: Exception do begin
        WriteLn('c147.18 ', X.Message);
        if Result < 4 then raise;
      end;
    end;
    WriteLn('c147.19', ' E=', E, ' X=', X);
    if C147F0(N - 1) > 0 then WriteLn('c147.20');
  finally
    WriteLn('c147.21', ' E=', E, ' X=', X);
  end;
end;
procedure C147;
var V {:Integer};
begin
  WriteLn('case 147');
  E := 0; X := 0;
  try
    V := C147F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C148F0(N: Integer): Integer; forward;
//fpc: procedure C148P1(N: Integer); forward;
function C148F0(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        V := C148F0(N - 1) + 0;
        WriteLn('c148.1 ', V);
        raise Exception.Create('c148.2');
      except
        on X: Exception do begin
          WriteLn('c148.3 ', X.Message);
          E := E + 8;
          if E = 0 then Continue;
        end;
      end;
      WriteLn('c148.4', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if N <> 2 then Exit;
        E := E + 3;
      until W2 >= 3;
      WriteLn('c148.5', ' E=', E, ' X=', X);
    until W1 >= 1;
    WriteLn('c148.6', ' E=', E, ' X=', X);
    WriteLn('c148.7 ', E);
    Exit;
  finally
    WriteLn('c148.8', ' E=', E, ' X=', X);
  end;
end;
procedure C148P1(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c148.9 base'); Exit; end;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      for L2 := 0 to 2 do begin
        X := X + 1;
      end;
      WriteLn('c148.10', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c148.11', ' E=', E, ' X=', X);
    for L1 := 0 to 1 do begin
      try
        C148P1(N - 2);
        try
          V := 2 * C148F0(N);
          WriteLn('c148.12 ', V);
          if X < 0 then Break;
        except
          on E: Exception do begin
            WriteLn('c148.14 ', E.Message);
            if L1 > 2 then raise Exception.Create('c148.13');
            X := X + 9;
          end;
        end;
        WriteLn('c148.15', ' E=', E, ' X=', X);
        if L1 > 3 then raise Exception.Create('c148.16');
      except
        on X: Exception do begin
          WriteLn('c148.17 ', X.Message);
          if E = 4 then Exit;
          if N <> 3 then Exit;
        end;
      end;
      WriteLn('c148.18', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if E = 0 then Continue;
        except
          on X: Exception do begin
            WriteLn('c148.19 ', X.Message);
            if N <> 2 then Exit;
          end;
        end;
        WriteLn('c148.20', ' E=', E, ' X=', X);
        for L3 := 1 to 0 do begin
          if N = 4 then Break;
          WriteLn('c148.21');
        end;
        WriteLn('c148.22', ' E=', E, ' X=', X);
      until W2 >= 1;
      WriteLn('c148.23', ' E=', E, ' X=', X);
    end;
    WriteLn('c148.24', ' E=', E, ' X=', X);
    try
      try
        if N < 0 then Exit;
        raise Exception.Create('c148.25');
      except
        on X: Exception do begin
          WriteLn('c148.27 ', X.Message);
          E := E + 5;
          WriteLn('c148.26 ', E);
          if E < 0 then Exit;
        end;
      end;
      WriteLn('c148.28', ' E=', E, ' X=', X);
      try
        X := X + 5;
        if E <> 4 then raise Exception.Create('c148.29');
      except
        on X: Exception do begin
          WriteLn('c148.34 ', X.Message);
          try
            WriteLn('c148.30 ', N);
          finally
            WriteLn('c148.31', ' E=', E);
            WriteLn('c148.32');
            WriteLn('c148.33');
          end;
          Exit;
        end;
      end;
      WriteLn('c148.35', ' E=', E, ' X=', X);
      raise Exception.Create('c148.36');
    except
      on E: Exception do begin
        WriteLn('c148.37 ', E.Message);
      end;
    end;
    WriteLn('c148.38', ' E=', E, ' X=', X);
  finally
    WriteLn('c148.39', ' E=', E, ' X=', X);
  end;
end;
procedure C148;
var V {:Integer};
begin
  WriteLn('case 148');
  E := 0; X := 0;
  try
    C148P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C148F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C149F0(N: Integer): Integer; forward;
//fpc: procedure C149P1(N: Integer); forward;
//fpc: function C149F2(N: Integer): Integer; forward;
function C149F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  try
    try
      X := X + 8;
    finally
      WriteLn('c149.1', ' E=', E, ' X=', X);
      try
        try
          WriteLn('c149.2 ', Result);
          raise Exception.Create('c149.3');
        except
          on X: Exception do begin
            WriteLn('c149.5 ', X.Message);
            if Result < 4 then raise Exception.Create('c149.4');
          end;
        end;
        WriteLn('c149.6', ' E=', E, ' X=', X);
      finally
        WriteLn('c149.7', ' E=', E, ' X=', X);
      end;
    end;
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if X = 2 then begin Result := 20; Exit; end;
          raise Exception.Create('c149.8');
        except
          on X: Exception do begin
            WriteLn('c149.9 ', X.Message);
            if E > 0 then Break;
            Exit;
          end;
        end;
        WriteLn('c149.10', ' E=', E, ' X=', X);
      until W2 >= 0;
      WriteLn('c149.11', ' E=', E, ' X=', X);
      for L2 := 1 to 3 do begin
        try
          Result := Result + 3;
          WriteLn('c149.12');
          if E = 2 then raise Exception.Create('c149.13');
        except
          on E: Exception do begin
            WriteLn('c149.15 ', E.Message);
            if L2 = 1 then Exit;
            if X < 1 then Break;
            if X > 1 then raise Exception.Create('c149.14');
          end;
        end;
        WriteLn('c149.16', ' E=', E, ' X=', X);
        if Result <> 1 then Continue;
      end;
      WriteLn('c149.17', ' E=', E, ' X=', X);
      raise Exception.Create('c149.18');
    except
      on E: Exception do begin
        WriteLn('c149.24 ', E.Message);
        if N > 2 then begin Result := 75; Exit; end;
        W2 := 0;
        repeat
          W2 := W2 + 1;
          try
            WriteLn('c149.19 ', N);
            if Result <> 1 then Continue;
            if Result > 0 then raise Exception.Create('c149.20');
          except
            on E: Exception do begin
              WriteLn('c149.21 ', E.Message);
              Continue;
            end;
          end;
          WriteLn('c149.22', ' X=', X);
        until W2 >= 2;
        WriteLn('c149.23', ' X=', X);
      end;
    end;
    WriteLn('c149.25', ' E=', E, ' X=', X);
    try
      for L2 := 0 to 3 do begin
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          E := E + 1;
          if L2 > 2 then Exit;
        end;
        WriteLn('c149.26', ' E=', E, ' X=', X);
      end;
      WriteLn('c149.27', ' E=', E, ' X=', X);
    finally
      WriteLn('c149.28', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c149.29', ' E=', E, ' X=', X);
  end;
end;
procedure C149P1(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    if X > 4 then Exit;
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if N > 0 then Exit;
          WriteLn('c149.30 ', W2);
          raise Exception.Create('c149.31');
        except
          on E: Exception do begin
            WriteLn('c149.32 ', E.Message);
            if X = 1 then Exit;
            if W2 <> 3 then Break;
          end;
        end;
        WriteLn('c149.33', ' E=', E, ' X=', X);
        E := E + 3;
      until W2 >= 2;
      WriteLn('c149.34', ' E=', E, ' X=', X);
      try
        for L3 := 1 to 0 do begin
          X := X + 7;
          if X <> 1 then Continue;
        end;
        WriteLn('c149.35', ' E=', E, ' X=', X);
      finally
        WriteLn('c149.36', ' E=', E, ' X=', X);
        if C149F0(N - 1) > 4 then WriteLn('c149.37');
      end;
      raise Exception.Create('c149.38');
    except
      on E: Exception do begin
        WriteLn('c149.44 ', E.Message);
        if X = 3 then Exit;
        try
          for L3 := 0 to 0 do begin
            if X > 2 then Exit;
          end;
          WriteLn('c149.39', ' X=', X);
          C149F0(N);
        finally
          WriteLn('c149.40', ' X=', X);
          for L3 := 1 to 2 do begin
            WriteLn('c149.41 ', L3);
          end;
          WriteLn('c149.42', ' X=', X);
          WriteLn('c149.43 ', N);
        end;
        Exit;
      end;
    end;
    WriteLn('c149.45', ' E=', E, ' X=', X);
    try
      try
        try
          E := E + 2;
          WriteLn('c149.46 ', N);
        except
          on E: Exception do begin
            WriteLn('c149.49 ', E.Message);
            WriteLn('c149.47 ', X);
            if X > 2 then raise Exception.Create('c149.48');
          end;
        end;
        WriteLn('c149.50', ' E=', E, ' X=', X);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          Exit;
        until W3 >= 1;
        WriteLn('c149.51', ' E=', E, ' X=', X);
        if N > 1 then raise Exception.Create('c149.52');
      except
        on E: Exception do begin
          WriteLn('c149.53 ', E.Message);
          Exit;
        end;
      end;
      WriteLn('c149.54', ' E=', E, ' X=', X);
      raise Exception.Create('c149.55');
    except
      WriteLn('c149.56');
      if X < 3 then raise;
    end;
    WriteLn('c149.57', ' E=', E, ' X=', X);
  finally
    WriteLn('c149.58', ' E=', E, ' X=', X);
  end;
end;
function C149F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  try
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      Result := Result + C149F0(N - 1);
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if Result = 4 then Continue;
        C149P1(N);
      end;
      WriteLn('c149.59', ' E=', E, ' X=', X);
    end;
    WriteLn('c149.60', ' E=', E, ' X=', X);
    try
      if N = 3 then raise Exception.Create('c149.61');
      raise Exception.Create('c149.62');
    except
      on E: Exception do begin
        WriteLn('c149.64 ', E.Message);
        raise Exception.Create('c149.63');
      end;
    end;
    WriteLn('c149.65', ' E=', E, ' X=', X);
    raise Exception.Create('c149.66');
  except
    on E: Exception do begin
      WriteLn('c149.67 ', E.Message);
    end;
  end;
  WriteLn('c149.68', ' E=', E, ' X=', X);
  for L1 := 0 to 3 do begin
    WriteLn('c149.69 ', X);
  end;
  WriteLn('c149.70', ' E=', E, ' X=', X);
  X := X + 2;
end;
procedure C149;
var V {:Integer};
begin
  WriteLn('case 149');
  E := 0; X := 0;
  try
    V := C149F2(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C150P0(N: Integer); forward;
//fpc: procedure C150P1(N: Integer); forward;
procedure C150P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c150.1 ', W2);
        raise Exception.Create('c150.2');
      except
        on X: Exception do begin
          WriteLn('c150.3 ', X.Message);
          if W2 = 3 then Continue;
          if W2 = 3 then raise;
          Break;
        end;
      end;
      WriteLn('c150.4', ' E=', E, ' X=', X);
      X := X + 6;
    until W2 >= 1;
    WriteLn('c150.5', ' E=', E, ' X=', X);
    raise Exception.Create('c150.6');
  except
    on E: Exception do begin
      WriteLn('c150.7 ', E.Message);
    end;
  end;
  WriteLn('c150.8', ' E=', E, ' X=', X);
  X := X + 4;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        WriteLn('c150.9 ', W1);
      end;
      WriteLn('c150.10', ' E=', E, ' X=', X);
      raise Exception.Create('c150.11');
    except
      on X: Exception do begin
        WriteLn('c150.12 ', X.Message);
        if W1 <> 0 then Exit;
        if E < 3 then Continue;
      end;
    end;
    WriteLn('c150.13', ' E=', E, ' X=', X);
    if N <> 0 then Exit;
  end;
  WriteLn('c150.14', ' E=', E, ' X=', X);
end;
procedure C150P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c150.15 base'); Exit; end;
  try
    try
      C150P1(N - 1);
      if N > 3 then raise Exception.Create('c150.16');
      raise Exception.Create('c150.17');
    except
      on X: Exception do begin
        WriteLn('c150.18 ', X.Message);
        Exit;
      end;
    end;
    WriteLn('c150.19', ' E=', E, ' X=', X);
    if N <> 1 then raise Exception.Create('c150.20');
    try
      if N < 1 then Exit;
    finally
      WriteLn('c150.21', ' E=', E, ' X=', X);
      X := X + 8;
      E := E + 9;
    end;
  finally
    WriteLn('c150.22', ' E=', E, ' X=', X);
  end;
end;
procedure C150;
var V {:Integer};
begin
  WriteLn('case 150');
  E := 0; X := 0;
  try
    C150P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C150P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C150P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
begin
  C101;
  C102;
  C103;
  C104;
  C105;
  C106;
  C107;
  C108;
  C109;
  C110;
  C111;
  C112;
  C113;
  C114;
  C115;
  C116;
  C117;
  C118;
  C119;
  C120;
  C121;
  C122;
  C123;
  C124;
  C125;
  C126;
  C127;
  C128;
  C129;
  C130;
  C131;
  C132;
  C133;
  C134;
  C135;
  C136;
  C137;
  C138;
  C139;
  C140;
  C141;
  C142;
  C143;
  C144;
  C145;
  C146;
  C147;
  C148;
  C149;
  C150;
end;
