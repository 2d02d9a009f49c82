uses SysUtils;
var E {:Integer};
var X {:Integer};
//fpc: function C1F0(N: Integer): Integer; forward;
//fpc: procedure C1P1(N: Integer); forward;
//fpc: procedure C1P2(N: Integer); forward;
function C1F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  C1F0(N - 2);
  for L1 := 0 to 2 do begin
    if L1 = 4 then Continue;
    if N < 3 then Continue;
  end;
  WriteLn('c1.1', ' E=', E, ' X=', X);
end;
procedure C1P1(N {:Integer});
var V {:Integer};
begin
  V := 1 * C1F0(N - 1);
  WriteLn('c1.2 ', V);
  Exit;
end;
procedure C1P2(N {:Integer});
begin
  if N <= 0 then Exit;
  if E > 1 then Exit;
  E := E + 4;
end;
procedure C1;
var V {:Integer};
begin
  WriteLn('case 1');
  E := 0; X := 0;
  try
    C1P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C1P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C2P0(N: Integer); forward;
procedure C2P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 3 downto 1 do begin
    X := X + 5;
  end;
  WriteLn('c2.1', ' E=', E, ' X=', X);
  try
    C2P0(N - 2);
  finally
    WriteLn('c2.2', ' E=', E, ' X=', X);
  end;
end;
procedure C2;
var V {:Integer};
begin
  WriteLn('case 2');
  E := 0; X := 0;
  try
    C2P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C2P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C3P0(N: Integer); forward;
//fpc: function C3F1(N: Integer): Integer; forward;
procedure C3P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c3.1 base'); Exit; end;
  try
    if N <> 2 then raise Exception.Create('c3.2');
    try
      try
        try
          if C3F1(N - 1) > 0 then WriteLn('c3.3');
          E := E + 4;
          raise Exception.Create('c3.4');
        except
          on X: Exception do begin
            WriteLn('c3.6 ', X.Message);
            raise Exception.Create('c3.5');
          end;
        end;
        WriteLn('c3.7', ' E=', E, ' X=', X);
        C3P0(N - 1);
      finally
        WriteLn('c3.8', ' E=', E, ' X=', X);
        WriteLn('c3.9');
        WriteLn('c3.10 ', N);
      end;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if X > 3 then Continue;
      until W2 >= 3;
      WriteLn('c3.11', ' E=', E, ' X=', X);
    finally
      WriteLn('c3.12', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c3.13', ' E=', E, ' X=', X);
  end;
end;
function C3F1(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    try
      Result := Result + 3;
      if N < 3 then Exit;
      if X < 3 then raise Exception.Create('c3.14');
    except
      on X: Exception do begin
        WriteLn('c3.15 ', X.Message);
        if E > 3 then begin Result := 45; Exit; end;
        E := E + 7;
      end;
    end;
    WriteLn('c3.16', ' E=', E, ' X=', X);
    try
      try
        Exit;
        X := X + 2;
        raise Exception.Create('c3.17');
      except
        on X: Exception do begin
          WriteLn('c3.19 ', X.Message);
          W3 := 0;
          while W3 < 3 do begin
            W3 := W3 + 1;
            if W3 > 2 then Continue;
            E := E + 1;
          end;
          WriteLn('c3.18', ' E=', E);
          Exit;
        end;
      end;
      WriteLn('c3.20', ' E=', E, ' X=', X);
    finally
      WriteLn('c3.21', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        X := X + 7;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          X := X + 6;
        until W3 >= 1;
        WriteLn('c3.22', ' E=', E, ' X=', X);
      until W2 >= 1;
      WriteLn('c3.23', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c3.24', ' E=', E, ' X=', X);
  end;
end;
procedure C3;
var V {:Integer};
begin
  WriteLn('case 3');
  E := 0; X := 0;
  try
    V := C3F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C3P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C4P0(N: Integer); forward;
//fpc: function C4F1(N: Integer): Integer; forward;
//fpc: procedure C4P2(N: Integer); forward;
procedure C4P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  C4P2(N - 2);
  try
    if N < 4 then raise Exception.Create('c4.1');
  finally
    WriteLn('c4.2', ' E=', E, ' X=', X);
    try
      try
        C4P2(N - 2);
      finally
        WriteLn('c4.3', ' E=', E, ' X=', X);
      end;
    finally
      WriteLn('c4.4', ' E=', E, ' X=', X);
    end;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      E := E + 2;
    end;
    WriteLn('c4.5', ' E=', E, ' X=', X);
  end;
  WriteLn('c4.6');
end;
function C4F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if Result < 0 then raise Exception.Create('c4.7');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    X := X + 8;
  until W1 >= 2;
  WriteLn('c4.8', ' E=', E, ' X=', X);
end;
procedure C4P2(N {:Integer});
begin
  if N <= 0 then Exit;
  if N > 4 then Exit;
  X := X + 2;
end;
procedure C4;
var V {:Integer};
begin
  WriteLn('case 4');
  E := 0; X := 0;
  try
    V := C4F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C4P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C5P0(N: Integer); forward;
procedure C5P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    WriteLn('c5.1 ', X);
    C5P0(N - 1);
  finally
    WriteLn('c5.2', ' E=', E, ' X=', X);
  end;
end;
procedure C5;
var V {:Integer};
begin
  WriteLn('case 5');
  E := 0; X := 0;
  try
    C5P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C6P0(N: Integer); forward;
//fpc: function C6F1(N: Integer): Integer; forward;
procedure C6P0(N {:Integer});
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  C6P0(N - 1);
  try
    if N <> 1 then raise Exception.Create('c6.1');
    raise Exception.Create('c6.2');
  except
    on E: Exception do begin
      WriteLn('c6.3 ', E.Message);
      if X < 2 then Exit;
    end;
  end;
  WriteLn('c6.4', ' E=', E, ' X=', X);
  try
    try
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        C6P0(N - 2);
      end;
      WriteLn('c6.5', ' E=', E, ' X=', X);
    finally
      WriteLn('c6.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c6.7 ', E);
    raise Exception.Create('c6.8');
  except
    on E: Exception do begin
      WriteLn('c6.14 ', E.Message);
      for L2 := 1 to 0 do begin
        try
          if L2 <> 2 then Exit;
          if X = 1 then Continue;
          raise Exception.Create('c6.9');
        except
          on E: Exception do begin
            WriteLn('c6.10 ', E.Message);
            if N > 0 then Continue;
            if L2 < 0 then Exit;
          end;
        end;
        WriteLn('c6.11', ' X=', X);
      end;
      WriteLn('c6.12', ' X=', X);
      if X <> 1 then raise Exception.Create('c6.13');
    end;
  end;
  WriteLn('c6.15', ' E=', E, ' X=', X);
end;
function C6F1(N {:Integer}) {:Integer};
begin
  Result := 2;
  E := E + 1;
  Result := Result + 1;
  E := E + 7;
end;
procedure C6;
var V {:Integer};
begin
  WriteLn('case 6');
  E := 0; X := 0;
  try
    V := C6F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C6F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C6F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C7F0(N: Integer): Integer; forward;
//fpc: function C7F1(N: Integer): Integer; forward;
function C7F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  try
    WriteLn('c7.1');
    W1 := 0;
    repeat
      W1 := W1 + 1;
      WriteLn('c7.2 ', W1);
      WriteLn('c7.3 ', W1);
    until W1 >= 3;
    WriteLn('c7.4', ' E=', E, ' X=', X);
  finally
    WriteLn('c7.5', ' E=', E, ' X=', X);
  end;
end;
function C7F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  try
    if N < 3 then raise Exception.Create('c7.6');
    C7F0(N - 1);
    E := E + 8;
  finally
    WriteLn('c7.7', ' E=', E, ' X=', X);
  end;
end;
procedure C7;
var V {:Integer};
begin
  WriteLn('case 7');
  E := 0; X := 0;
  try
    V := C7F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C8F0(N: Integer): Integer; forward;
//fpc: procedure C8P1(N: Integer); forward;
function C8F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    Result := Result + 9;
    E := E + 6;
  finally
    WriteLn('c8.1', ' E=', E, ' X=', X);
  end;
  C8F0(N - 1);
end;
procedure C8P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  WriteLn('c8.2');
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        WriteLn('c8.3 ', X);
      finally
        WriteLn('c8.4', ' E=', E, ' X=', X);
        if E = 1 then raise Exception.Create('c8.5');
        C8F0(N - 1);
      end;
      X := X + 6;
    end;
    WriteLn('c8.6', ' E=', E, ' X=', X);
    if W1 < 0 then Exit;
  end;
  WriteLn('c8.7', ' E=', E, ' X=', X);
end;
procedure C8;
var V {:Integer};
begin
  WriteLn('case 8');
  E := 0; X := 0;
  try
    V := C8F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C8F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C8F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C9F0(N: Integer): Integer; forward;
//fpc: function C9F1(N: Integer): Integer; forward;
//fpc: function C9F2(N: Integer): Integer; forward;
function C9F0(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        WriteLn('c9.1 ', W1);
      except
        on E: Exception do begin
          WriteLn('c9.6 ', E.Message);
          WriteLn('c9.2 ', N);
          W3 := 0;
          while W3 < 2 do begin
            W3 := W3 + 1;
            V := C9F1(N - 2) + 2;
            WriteLn('c9.3 ', V);
            V := C9F1(N - 1) + 1;
            WriteLn('c9.4 ', V);
          end;
          WriteLn('c9.5', ' X=', X);
          Continue;
        end;
      end;
      WriteLn('c9.7', ' E=', E, ' X=', X);
    until W1 >= 0;
    WriteLn('c9.8', ' E=', E, ' X=', X);
    if N < 2 then raise Exception.Create('c9.9');
  finally
    WriteLn('c9.10', ' E=', E, ' X=', X);
  end;
end;
function C9F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    X := X + 3;
    for L1 := 0 to 1 do begin
      X := X + 1;
    end;
    WriteLn('c9.11', ' E=', E, ' X=', X);
  finally
    WriteLn('c9.12', ' E=', E, ' X=', X);
  end;
end;
function C9F2(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if Result = 2 then Exit;
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        try
          C9F1(N - 1);
          E := E + 9;
        except
          on X: Exception do begin
            WriteLn('c9.15 ', X.Message);
            WriteLn('c9.13 ', N);
            C9F1(N - 1);
            raise Exception.Create('c9.14');
          end;
        end;
        WriteLn('c9.16', ' E=', E, ' X=', X);
        raise Exception.Create('c9.17');
      except
        on X: Exception do begin
          WriteLn('c9.18 ', X.Message);
          if E > 1 then Break;
          if E > 2 then Continue;
        end;
      end;
      WriteLn('c9.19', ' E=', E, ' X=', X);
    end;
    WriteLn('c9.20', ' E=', E, ' X=', X);
  finally
    WriteLn('c9.21', ' E=', E, ' X=', X);
  end;
end;
procedure C9;
var V {:Integer};
begin
  WriteLn('case 9');
  E := 0; X := 0;
  try
    V := C9F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C10F0(N: Integer): Integer; forward;
function C10F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if X < 2 then raise Exception.Create('c10.1');
    try
      try
        Result := Result + 7;
      finally
        WriteLn('c10.2', ' E=', E, ' X=', X);
        WriteLn('c10.3 ', N);
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          Result := Result + 1;
        end;
        WriteLn('c10.4', ' E=', E, ' X=', X);
      end;
      WriteLn('c10.5');
      raise Exception.Create('c10.6');
    except
      on X: Exception do begin
        WriteLn('c10.12 ', X.Message);
        for L2 := 1 to 0 do begin
          try
            Result := Result + 3;
          finally
            WriteLn('c10.7', ' E=', E);
            V := C10F0(N - 1) + 2;
            WriteLn('c10.8 ', V);
          end;
          E := E + 1;
        end;
        WriteLn('c10.9', ' E=', E);
        W2 := 0;
        while W2 < 2 do begin
          W2 := W2 + 1;
          WriteLn('c10.10 ', W2);
          if N = 0 then Continue;
        end;
        WriteLn('c10.11', ' E=', E);
      end;
    end;
    WriteLn('c10.13', ' E=', E, ' X=', X);
    try
      try
        if E > 4 then raise Exception.Create('c10.14');
        raise Exception.Create('c10.15');
      except
        on X: Exception do begin
          WriteLn('c10.17 ', X.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            E := E + 6;
          until W3 >= 3;
          WriteLn('c10.16', ' E=', E);
          Exit;
        end;
      end;
      WriteLn('c10.18', ' E=', E, ' X=', X);
    finally
      WriteLn('c10.19', ' E=', E, ' X=', X);
      for L2 := 0 to 2 do begin
        C10F0(N - 1);
        try
          if N <> 3 then raise Exception.Create('c10.20');
          raise Exception.Create('c10.21');
        except
          WriteLn('c10.22');
          Break;
        end;
        WriteLn('c10.23', ' E=', E, ' X=', X);
      end;
      WriteLn('c10.24', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c10.25', ' E=', E, ' X=', X);
  end;
end;
procedure C10;
var V {:Integer};
begin
  WriteLn('case 10');
  E := 0; X := 0;
  try
    V := C10F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C10F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C11F0(N: Integer): Integer; forward;
//fpc: function C11F1(N: Integer): Integer; forward;
//fpc: procedure C11P2(N: Integer); forward;
function C11F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  for L1 := 0 to 1 do begin
    try
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        X := X + 2;
      end;
      WriteLn('c11.1', ' E=', E, ' X=', X);
      if E = 0 then Break;
      raise Exception.Create('c11.2');
    except
      on X: Exception do begin
        WriteLn('c11.3 ', X.Message);
        if E = 2 then Continue;
      end;
    end;
    WriteLn('c11.4', ' E=', E, ' X=', X);
  end;
  WriteLn('c11.5', ' E=', E, ' X=', X);
  if N < 3 then Exit;
end;
function C11F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    WriteLn('c11.6 ', N);
    for L1 := 1 to 3 do begin
      WriteLn('c11.7 ', L1);
    end;
    WriteLn('c11.8', ' E=', E, ' X=', X);
    if C11F1(N - 2) > 0 then WriteLn('c11.9');
  finally
    WriteLn('c11.10', ' E=', E, ' X=', X);
  end;
end;
procedure C11P2(N {:Integer});
begin
  if N <= 0 then Exit;
  X := X + 7;
  if E = 4 then Exit;
  if E <> 2 then raise Exception.Create('c11.11');
end;
procedure C11;
var V {:Integer};
begin
  WriteLn('case 11');
  E := 0; X := 0;
  try
    C11P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C12F0(N: Integer): Integer; forward;
function C12F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  try
    if Result <> 1 then begin Result := 79; Exit; end;
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      WriteLn('c12.1 ', W1);
    end;
    WriteLn('c12.2', ' E=', E, ' X=', X);
  finally
    WriteLn('c12.3', ' E=', E, ' X=', X);
  end;
end;
procedure C12;
var V {:Integer};
begin
  WriteLn('case 12');
  E := 0; X := 0;
  try
    V := C12F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C13F0(N: Integer): Integer; forward;
function C13F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      V := C13F0(N - 1) + 3;
      WriteLn('c13.1 ', V);
    end;
    WriteLn('c13.2', ' E=', E, ' X=', X);
    try
      X := X + 9;
      raise Exception.Create('c13.3');
    except
      on E: Exception do begin
        WriteLn('c13.6 ', E.Message);
        W2 := 0;
        while W2 < 3 do begin
          W2 := W2 + 1;
          if N <> 3 then Break;
        end;
        WriteLn('c13.4', ' X=', X);
        for L2 := 1 to 1 do begin
          if X <> 0 then begin Result := 57; Exit; end;
        end;
        WriteLn('c13.5', ' X=', X);
        Exit;
      end;
    end;
    WriteLn('c13.7', ' E=', E, ' X=', X);
    if E <> 0 then raise Exception.Create('c13.8');
  finally
    WriteLn('c13.9', ' E=', E, ' X=', X);
  end;
end;
procedure C13;
var V {:Integer};
begin
  WriteLn('case 13');
  E := 0; X := 0;
  try
    V := C13F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C13F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C14F0(N: Integer): Integer; forward;
//fpc: procedure C14P1(N: Integer); forward;
//fpc: function C14F2(N: Integer): Integer; forward;
function C14F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  try
    WriteLn('c14.1 ', E);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      Result := Result + 3;
    until W1 >= 2;
    WriteLn('c14.2', ' E=', E, ' X=', X);
  finally
    WriteLn('c14.3', ' E=', E, ' X=', X);
  end;
end;
procedure C14P1(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    for L2 := 0 downto 1 do begin
      try
        if X > 2 then Break;
        raise Exception.Create('c14.4');
      except
        on X: Exception do begin
          WriteLn('c14.5 ', X.Message);
        end;
      end;
      WriteLn('c14.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c14.7', ' E=', E, ' X=', X);
  finally
    WriteLn('c14.8', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c14.9 ', N);
    until W2 >= 1;
    WriteLn('c14.10', ' E=', E, ' X=', X);
  end;
  try
    try
      try
        WriteLn('c14.11 ', E);
        WriteLn('c14.12');
        raise Exception.Create('c14.13');
      except
        on X: Exception do begin
          WriteLn('c14.14 ', X.Message);
          E := E + 2;
        end;
      end;
      WriteLn('c14.15', ' E=', E, ' X=', X);
    finally
      WriteLn('c14.16', ' E=', E, ' X=', X);
      X := X + 7;
      E := E + 2;
    end;
    raise Exception.Create('c14.17');
  except
    on X: Exception do begin
      WriteLn('c14.22 ', X.Message);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          E := E + 7;
          C14P1(N - 2);
        finally
          WriteLn('c14.18', ' E=', E);
          WriteLn('c14.19');
        end;
      end;
      WriteLn('c14.20', ' E=', E);
      if E = 0 then raise;
      raise Exception.Create('c14.21');
    end;
  end;
  WriteLn('c14.23', ' E=', E, ' X=', X);
  for L1 := 2 downto 1 do begin
    X := X + 3;
    if X > 0 then raise Exception.Create('c14.24');
  end;
  WriteLn('c14.25', ' E=', E, ' X=', X);
end;
function C14F2(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    try
      if X = 0 then Exit;
      if Result = 0 then raise Exception.Create('c14.26');
    except
      on X: Exception do begin
        WriteLn('c14.30 ', X.Message);
        W2 := 0;
        while W2 < 0 do begin
          W2 := W2 + 1;
          W3 := 0;
          repeat
            W3 := W3 + 1;
            E := E + 9;
            C14F2(N - 2);
          until W3 >= 0;
          WriteLn('c14.27', ' E=', E);
        end;
        WriteLn('c14.28', ' E=', E);
        Result := Result + C14F2(N - 2);
        if Result > 0 then raise Exception.Create('c14.29');
      end;
    end;
    WriteLn('c14.31', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      try
        X := X + 1;
        X := X + 8;
        raise Exception.Create('c14.32');
      except
        on X: Exception do begin
          WriteLn('c14.33 ', X.Message);
          E := E + 8;
          if Result <> 4 then Continue;
        end;
      end;
      WriteLn('c14.34', ' E=', E, ' X=', X);
      if E <> 4 then Exit;
    end;
    WriteLn('c14.35', ' E=', E, ' X=', X);
    WriteLn('c14.36 ', E);
  finally
    WriteLn('c14.37', ' E=', E, ' X=', X);
  end;
end;
procedure C14;
var V {:Integer};
begin
  WriteLn('case 14');
  E := 0; X := 0;
  try
    C14P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C14F2(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C14F2(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C15F0(N: Integer): Integer; forward;
//fpc: function C15F1(N: Integer): Integer; forward;
//fpc: procedure C15P2(N: Integer); forward;
function C15F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      if N > 0 then raise Exception.Create('c15.1');
    except
      on E: Exception do begin
        WriteLn('c15.2 ', E.Message);
        Exit;
      end;
    end;
    WriteLn('c15.3', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if C15F1(N - 2) > 0 then WriteLn('c15.4');
        Exit;
        if N = 2 then raise Exception.Create('c15.5');
      except
        on X: Exception do begin
          WriteLn('c15.6 ', X.Message);
          if Result = 3 then raise;
        end;
      end;
      WriteLn('c15.7', ' E=', E, ' X=', X);
    until W2 >= 3;
    WriteLn('c15.8', ' E=', E, ' X=', X);
  finally
    WriteLn('c15.9', ' E=', E, ' X=', X);
  end;
  try
    if X > 0 then raise Exception.Create('c15.10');
    try
      if E < 0 then raise Exception.Create('c15.11');
      if N <> 3 then raise Exception.Create('c15.12');
      raise Exception.Create('c15.13');
    except
      on E: Exception do begin
        WriteLn('c15.15 ', E.Message);
        V := C15F0(N - 2) + 3;
        WriteLn('c15.14 ', V);
        if X = 1 then raise;
      end;
    end;
    WriteLn('c15.16', ' E=', E, ' X=', X);
  finally
    WriteLn('c15.17', ' E=', E, ' X=', X);
    try
      for L3 := 0 to 1 do begin
        if E > 3 then Break;
        X := X + 2;
      end;
      WriteLn('c15.18', ' E=', E, ' X=', X);
      try
        if E < 1 then raise Exception.Create('c15.19');
        if X <> 1 then raise Exception.Create('c15.20');
      except
        on E: Exception do begin
          WriteLn('c15.22 ', E.Message);
          X := X + 5;
          if Result > 0 then raise;
          raise Exception.Create('c15.21');
        end;
      end;
      WriteLn('c15.23', ' E=', E, ' X=', X);
    finally
      WriteLn('c15.24', ' E=', E, ' X=', X);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        X := X + 6;
        WriteLn('c15.25 ', X);
      until W3 >= 1;
      WriteLn('c15.26', ' E=', E, ' X=', X);
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 > 1 then Break;
        if E = 0 then Break;
      end;
      WriteLn('c15.27', ' E=', E, ' X=', X);
    end;
    X := X + 7;
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      X := X + 1;
      if Result <> 3 then Exit;
      raise Exception.Create('c15.28');
    except
      on X: Exception do begin
        WriteLn('c15.30 ', X.Message);
        if E < 1 then raise Exception.Create('c15.29');
      end;
    end;
    WriteLn('c15.31', ' E=', E, ' X=', X);
    if W1 <> 1 then raise Exception.Create('c15.32');
  end;
  WriteLn('c15.33', ' E=', E, ' X=', X);
end;
function C15F1(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  C15P2(N - 2);
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N > 4 then Continue;
      try
        E := E + 5;
        Result := Result + 1;
      finally
        WriteLn('c15.34', ' E=', E, ' X=', X);
      end;
    until W2 >= 3;
    WriteLn('c15.35', ' E=', E, ' X=', X);
    C15F1(N - 2);
  finally
    WriteLn('c15.36', ' E=', E, ' X=', X);
  end;
end;
procedure C15P2(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      try
        for L3 := 3 downto 0 do begin
          WriteLn('c15.37');
        end;
        WriteLn('c15.38', ' E=', E, ' X=', X);
        try
          if N > 1 then raise Exception.Create('c15.39');
          C15P2(N - 1);
        finally
          WriteLn('c15.40', ' E=', E, ' X=', X);
          WriteLn('c15.41 ', E);
        end;
      finally
        WriteLn('c15.42', ' E=', E, ' X=', X);
      end;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        C15F1(N - 1);
      until W2 >= 2;
      WriteLn('c15.43', ' E=', E, ' X=', X);
      raise Exception.Create('c15.44');
    except
      on E: Exception do begin
        WriteLn('c15.46 ', E.Message);
        if N < 1 then raise Exception.Create('c15.45');
      end;
    end;
    WriteLn('c15.47', ' E=', E, ' X=', X);
    try
      try
        if N > 0 then Exit;
      except
        WriteLn('c15.50');
        try
          if X > 0 then raise Exception.Create('c15.48');
        finally
          WriteLn('c15.49', ' X=', X);
        end;
      end;
      WriteLn('c15.51', ' E=', E, ' X=', X);
      raise Exception.Create('c15.52');
    except
      WriteLn('c15.62');
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if N = 4 then Exit;
        if N = 4 then Exit;
      until W2 >= 3;
      WriteLn('c15.53', ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if N > 0 then Continue;
          raise Exception.Create('c15.54');
        except
          on E: Exception do begin
            WriteLn('c15.55 ', E.Message);
            if X > 4 then Exit;
          end;
        end;
        WriteLn('c15.56', ' X=', X);
        try
          WriteLn('c15.57 ', X);
          if X = 4 then Continue;
          raise Exception.Create('c15.58');
        except
          on E: Exception do begin
            WriteLn('c15.59 ', E.Message);
            Continue;
          end;
        end;
        WriteLn('c15.60', ' X=', X);
      until W2 >= 3;
      WriteLn('c15.61', ' X=', X);
      if N > 0 then Exit;
    end;
    WriteLn('c15.63', ' E=', E, ' X=', X);
    WriteLn('c15.64 ', N);
  finally
    WriteLn('c15.65', ' E=', E, ' X=', X);
  end;
end;
procedure C15;
var V {:Integer};
begin
  WriteLn('case 15');
  E := 0; X := 0;
  try
    V := C15F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C15F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C15F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C16P0(N: Integer); forward;
//fpc: procedure C16P1(N: Integer); forward;
procedure C16P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c16.1 base'); Exit; end;
  for L1 := 1 to 0 do begin
    try
      X := X + 2;
      if L1 = 2 then Exit;
      raise Exception.Create('c16.2');
    except
      on E: Exception do begin
        WriteLn('c16.4 ', E.Message);
        if X > 0 then raise Exception.Create('c16.3');
        if N < 2 then Continue;
      end;
    end;
    WriteLn('c16.5', ' E=', E, ' X=', X);
    try
      try
        X := X + 7;
      finally
        WriteLn('c16.6', ' E=', E, ' X=', X);
        C16P1(N - 2);
        if N < 0 then raise Exception.Create('c16.7');
      end;
      try
        WriteLn('c16.8 ', X);
        if N < 0 then Exit;
        raise Exception.Create('c16.9');
      except
        on X: Exception do begin
          WriteLn('c16.11 ', X.Message);
          C16P0(N - 1);
          WriteLn('c16.10 ', L1);
          Break;
        end;
      end;
      WriteLn('c16.12', ' E=', E, ' X=', X);
      raise Exception.Create('c16.13');
    except
      on X: Exception do begin
        WriteLn('c16.16 ', X.Message);
        try
          if L1 <> 0 then Continue;
          WriteLn('c16.14');
        finally
          WriteLn('c16.15', ' E=', E);
          E := E + 2;
        end;
        Break;
      end;
    end;
    WriteLn('c16.17', ' E=', E, ' X=', X);
  end;
  WriteLn('c16.18', ' E=', E, ' X=', X);
  try
    Exit;
    try
      if E = 3 then Exit;
      if X < 3 then Exit;
      raise Exception.Create('c16.19');
    except
      on X: Exception do begin
        WriteLn('c16.20 ', X.Message);
      end;
    end;
    WriteLn('c16.21', ' E=', E, ' X=', X);
    if X = 0 then raise Exception.Create('c16.22');
  except
    on E: Exception do begin
      WriteLn('c16.29 ', E.Message);
      for L2 := 0 to 0 do begin
        try
          if N = 0 then Exit;
          if X = 2 then raise Exception.Create('c16.23');
          raise Exception.Create('c16.24');
        except
          on X: Exception do begin
            WriteLn('c16.25 ', X.Message);
          end;
        end;
        WriteLn('c16.26', ' X=', X);
        if X <> 0 then Continue;
      end;
      WriteLn('c16.27', ' X=', X);
      if X = 1 then raise Exception.Create('c16.28');
    end;
  end;
  WriteLn('c16.30', ' E=', E, ' X=', X);
end;
procedure C16P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c16.31 base'); Exit; end;
  for L1 := 0 to 3 do begin
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      X := X + 2;
    end;
    WriteLn('c16.32', ' E=', E, ' X=', X);
    if L1 = 2 then Exit;
  end;
  WriteLn('c16.33', ' E=', E, ' X=', X);
  X := X + 2;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      E := E + 8;
      raise Exception.Create('c16.34');
    except
      on E: Exception do begin
        WriteLn('c16.35 ', E.Message);
        if X = 0 then Exit;
      end;
    end;
    WriteLn('c16.36', ' E=', E, ' X=', X);
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 > 3 then Exit;
        C16P0(N);
      end;
      WriteLn('c16.37', ' E=', E, ' X=', X);
      if N > 0 then Continue;
      raise Exception.Create('c16.38');
    except
      on E: Exception do begin
        WriteLn('c16.39 ', E.Message);
        if X < 1 then Break;
        Exit;
        Continue;
      end;
    end;
    WriteLn('c16.40', ' E=', E, ' X=', X);
  end;
  WriteLn('c16.41', ' E=', E, ' X=', X);
end;
procedure C16;
var V {:Integer};
begin
  WriteLn('case 16');
  E := 0; X := 0;
  try
    C16P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C17P0(N: Integer); forward;
//fpc: procedure C17P1(N: Integer); forward;
procedure C17P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c17.1 base'); Exit; end;
  try
    for L1 := 0 to 0 do begin
      try
        if X <> 2 then Exit;
      except
        on X: Exception do begin
          WriteLn('c17.5 ', X.Message);
          E := E + 4;
          try
            C17P0(N - 1);
            raise Exception.Create('c17.2');
          except
            on X: Exception do begin
              WriteLn('c17.3 ', X.Message);
              Exit;
            end;
          end;
          WriteLn('c17.4', ' E=', E);
          Continue;
        end;
      end;
      WriteLn('c17.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c17.7', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      E := E + 8;
      for L2 := 1 to 2 do begin
        if W1 = 3 then Exit;
        C17P0(N - 2);
      end;
      WriteLn('c17.8', ' E=', E, ' X=', X);
    until W1 >= 1;
    WriteLn('c17.9', ' E=', E, ' X=', X);
  finally
    WriteLn('c17.10', ' E=', E, ' X=', X);
  end;
end;
procedure C17P1(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c17.11 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      E := E + 7;
    finally
      WriteLn('c17.12', ' E=', E, ' X=', X);
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        X := X + 8;
      end;
      WriteLn('c17.13', ' E=', E, ' X=', X);
    end;
  until W1 >= 1;
  WriteLn('c17.14', ' E=', E, ' X=', X);
  X := X + 4;
end;
procedure C17;
var V {:Integer};
begin
  WriteLn('case 17');
  E := 0; X := 0;
  try
    C17P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C18P0(N: Integer); forward;
//fpc: procedure C18P1(N: Integer); forward;
procedure C18P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N = 3 then Exit;
    try
      if N > 3 then raise Exception.Create('c18.1');
      if E <> 4 then raise Exception.Create('c18.2');
    except
      on X: Exception do begin
        WriteLn('c18.4 ', X.Message);
        C18P0(N - 2);
        raise Exception.Create('c18.3');
      end;
    end;
    WriteLn('c18.5', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        if E <> 0 then Continue;
        try
          if X <> 2 then raise Exception.Create('c18.6');
          if X <> 0 then raise Exception.Create('c18.7');
        finally
          WriteLn('c18.8', ' E=', E, ' X=', X);
          WriteLn('c18.9 ', E);
        end;
        if X < 2 then raise Exception.Create('c18.10');
      except
        on E: Exception do begin
          WriteLn('c18.11 ', E.Message);
          Continue;
        end;
      end;
      WriteLn('c18.12', ' E=', E, ' X=', X);
      C18P0(N - 1);
    end;
    WriteLn('c18.13', ' E=', E, ' X=', X);
  finally
    WriteLn('c18.14', ' E=', E, ' X=', X);
  end;
end;
procedure C18P1(N {:Integer});
var W2 {:Integer};
begin
  if N > 2 then Exit;
  Exit;
  try
    WriteLn('c18.15 ', N);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C18P0(N);
        WriteLn('c18.16 ', X);
        raise Exception.Create('c18.17');
      except
        on X: Exception do begin
          WriteLn('c18.19 ', X.Message);
          E := E + 6;
          if E > 0 then raise;
          raise Exception.Create('c18.18');
        end;
      end;
      WriteLn('c18.20', ' E=', E, ' X=', X);
      if X = 1 then raise Exception.Create('c18.21');
    until W2 >= 3;
    WriteLn('c18.22', ' E=', E, ' X=', X);
    raise Exception.Create('c18.23');
  except
    on E: Exception do begin
      WriteLn('c18.32 ', E.Message);
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        try
          if N = 0 then raise Exception.Create('c18.24');
          C18P0(N - 1);
        finally
          WriteLn('c18.25', ' X=', X);
          WriteLn('c18.26');
        end;
      end;
      WriteLn('c18.27', ' X=', X);
      try
        try
          X := X + 4;
          if X <> 2 then raise Exception.Create('c18.28');
        finally
          WriteLn('c18.29', ' X=', X);
        end;
      finally
        WriteLn('c18.30', ' X=', X);
        WriteLn('c18.31');
      end;
      if N = 1 then Exit;
    end;
  end;
  WriteLn('c18.33', ' E=', E, ' X=', X);
end;
procedure C18;
var V {:Integer};
begin
  WriteLn('case 18');
  E := 0; X := 0;
  try
    C18P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C18P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C18P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C19F0(N: Integer): Integer; forward;
//fpc: procedure C19P1(N: Integer); forward;
//fpc: procedure C19P2(N: Integer); forward;
function C19F0(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if Result > 0 then begin Result := 69; Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if N > 2 then Continue;
      E := E + 6;
      raise Exception.Create('c19.1');
    except
      on X: Exception do begin
        WriteLn('c19.2 ', X.Message);
        Break;
      end;
    end;
    WriteLn('c19.3', ' E=', E, ' X=', X);
    if Result < 0 then Continue;
  until W1 >= 2;
  WriteLn('c19.4', ' E=', E, ' X=', X);
  V := C19F0(N - 1) + 3;
  WriteLn('c19.5 ', V);
end;
procedure C19P1(N {:Integer});
begin
  if E < 2 then raise Exception.Create('c19.6');
  X := X + 2;
  C19P2(N - 2);
end;
procedure C19P2(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c19.7 base'); Exit; end;
  if E > 3 then Exit;
  for L1 := 0 to 1 do begin
    if N <> 2 then Continue;
  end;
  WriteLn('c19.8', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    C19P1(N);
    if W1 < 3 then Exit;
  end;
  WriteLn('c19.9', ' E=', E, ' X=', X);
end;
procedure C19;
var V {:Integer};
begin
  WriteLn('case 19');
  E := 0; X := 0;
  try
    C19P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C19P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C20P0(N: Integer); forward;
procedure C20P0(N {:Integer});
begin
  if E < 4 then raise Exception.Create('c20.1');
  WriteLn('c20.2 ', X);
end;
procedure C20;
var V {:Integer};
begin
  WriteLn('case 20');
  E := 0; X := 0;
  try
    C20P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C21P0(N: Integer); forward;
//fpc: procedure C21P1(N: Integer); forward;
//fpc: function C21F2(N: Integer): Integer; forward;
procedure C21P0(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  try
    for L1 := 0 downto 1 do begin
      if L1 < 1 then Break;
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if X > 0 then Exit;
          if L1 < 2 then Exit;
        until W3 >= 0;
        WriteLn('c21.1', ' E=', E, ' X=', X);
        if N = 4 then raise Exception.Create('c21.2');
      except
        on X: Exception do begin
          WriteLn('c21.5 ', X.Message);
          if E < 3 then raise Exception.Create('c21.3');
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if L1 > 4 then Continue;
          until W3 >= 2;
          WriteLn('c21.4', ' E=', E);
          if L1 = 3 then Exit;
        end;
      end;
      WriteLn('c21.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c21.7', ' E=', E, ' X=', X);
    E := E + 7;
  finally
    WriteLn('c21.8', ' E=', E, ' X=', X);
  end;
end;
procedure C21P1(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  try
    C21P0(N - 1);
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          C21P0(N - 1);
          if W2 > 0 then raise Exception.Create('c21.9');
        except
          on E: Exception do begin
            WriteLn('c21.10 ', E.Message);
            if W2 <> 0 then Continue;
          end;
        end;
        WriteLn('c21.11', ' E=', E, ' X=', X);
        E := E + 1;
      until W2 >= 3;
      WriteLn('c21.12', ' E=', E, ' X=', X);
      if X <> 3 then raise Exception.Create('c21.13');
    except
      on E: Exception do begin
        WriteLn('c21.16 ', E.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          for L3 := 0 to 3 do begin
            if L3 = 0 then Continue;
            X := X + 4;
          end;
          WriteLn('c21.14', ' X=', X);
        until W2 >= 3;
        WriteLn('c21.15', ' X=', X);
      end;
    end;
    WriteLn('c21.17', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      if N = 0 then raise Exception.Create('c21.18');
    until W1 >= 1;
    WriteLn('c21.19', ' E=', E, ' X=', X);
  finally
    WriteLn('c21.20', ' E=', E, ' X=', X);
  end;
end;
function C21F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  for L1 := 1 to 0 do begin
    if Result > 1 then Continue;
    if N > 2 then Break;
  end;
  WriteLn('c21.21', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      if E <> 1 then begin Result := 16; Exit; end;
      WriteLn('c21.22');
    finally
      WriteLn('c21.23', ' E=', E, ' X=', X);
      try
        if W1 <> 0 then raise Exception.Create('c21.24');
        if Result = 2 then raise Exception.Create('c21.25');
      finally
        WriteLn('c21.26', ' E=', E, ' X=', X);
      end;
    end;
  end;
  WriteLn('c21.27', ' E=', E, ' X=', X);
  C21F2(N - 2);
end;
procedure C21;
var V {:Integer};
begin
  WriteLn('case 21');
  E := 0; X := 0;
  try
    C21P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C22P0(N: Integer); forward;
procedure C22P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    X := X + 6;
    if N = 1 then raise Exception.Create('c22.1');
  finally
    WriteLn('c22.2', ' E=', E, ' X=', X);
  end;
end;
procedure C22;
var V {:Integer};
begin
  WriteLn('case 22');
  E := 0; X := 0;
  try
    C22P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C22P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C23F0(N: Integer): Integer; forward;
function C23F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if Result <> 0 then raise Exception.Create('c23.1');
    X := X + 4;
  finally
    WriteLn('c23.2', ' E=', E, ' X=', X);
  end;
end;
procedure C23;
var V {:Integer};
begin
  WriteLn('case 23');
  E := 0; X := 0;
  try
    V := C23F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C24F0(N: Integer): Integer; forward;
function C24F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  try
    try
      W2 := 0;
      while W2 < 3 do begin
        W2 := W2 + 1;
        try
          if X < 3 then Exit;
          if N < 4 then raise Exception.Create('c24.1');
        except
          WriteLn('c24.3');
          if N <> 0 then Exit;
          WriteLn('c24.2');
          Continue;
        end;
        WriteLn('c24.4', ' E=', E, ' X=', X);
      end;
      WriteLn('c24.5', ' E=', E, ' X=', X);
    finally
      WriteLn('c24.6', ' E=', E, ' X=', X);
    end;
    try
      try
        X := X + 4;
      finally
        WriteLn('c24.7', ' E=', E, ' X=', X);
        try
          WriteLn('c24.8 ', N);
          WriteLn('c24.9 ', X);
          raise Exception.Create('c24.10');
        except
          on X: Exception do begin
            WriteLn('c24.11 ', X.Message);
            if Result = 2 then raise;
          end;
        end;
        WriteLn('c24.12', ' E=', E, ' X=', X);
        for L3 := 1 to 2 do begin
          Result := Result + 9;
          WriteLn('c24.13 ', Result);
        end;
        WriteLn('c24.14', ' E=', E, ' X=', X);
      end;
    except
      on E: Exception do begin
        WriteLn('c24.16 ', E.Message);
        WriteLn('c24.15 ', N);
        if Result > 1 then Exit;
      end;
    end;
    WriteLn('c24.17', ' E=', E, ' X=', X);
    E := E + 5;
  finally
    WriteLn('c24.18', ' E=', E, ' X=', X);
  end;
end;
procedure C24;
var V {:Integer};
begin
  WriteLn('case 24');
  E := 0; X := 0;
  try
    V := C24F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C24F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C24F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C25F0(N: Integer): Integer; forward;
function C25F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  X := X + 2;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      try
        if Result = 1 then raise Exception.Create('c25.1');
        if W2 > 1 then raise Exception.Create('c25.2');
        raise Exception.Create('c25.3');
      except
        on E: Exception do begin
          WriteLn('c25.4 ', E.Message);
          if W2 < 2 then Break;
          if X <> 0 then raise;
        end;
      end;
      WriteLn('c25.5', ' E=', E, ' X=', X);
      if W2 > 1 then raise Exception.Create('c25.6');
    end;
    WriteLn('c25.7', ' E=', E, ' X=', X);
    try
      try
        WriteLn('c25.8 ', W1);
      finally
        WriteLn('c25.9', ' E=', E, ' X=', X);
        E := E + 6;
      end;
      E := E + 4;
      raise Exception.Create('c25.10');
    except
      on X: Exception do begin
        WriteLn('c25.12 ', X.Message);
        if Result > 4 then raise Exception.Create('c25.11');
        if W1 < 1 then Exit;
      end;
    end;
    WriteLn('c25.13', ' E=', E, ' X=', X);
  end;
  WriteLn('c25.14', ' E=', E, ' X=', X);
  if Result < 1 then begin Result := 62; Exit; end;
end;
procedure C25;
var V {:Integer};
begin
  WriteLn('case 25');
  E := 0; X := 0;
  try
    V := C25F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C26P0(N: Integer); forward;
//fpc: function C26F1(N: Integer): Integer; forward;
//fpc: procedure C26P2(N: Integer); forward;
procedure C26P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c26.1 base'); Exit; end;
  try
    if E < 0 then Exit;
    try
      Exit;
      X := X + 4;
      raise Exception.Create('c26.2');
    except
      on X: Exception do begin
        WriteLn('c26.3 ', X.Message);
        if N = 0 then Exit;
      end;
    end;
    WriteLn('c26.4', ' E=', E, ' X=', X);
  finally
    WriteLn('c26.5', ' E=', E, ' X=', X);
  end;
end;
function C26F1(N {:Integer}) {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    X := X + 7;
    try
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        X := X + 4;
        try
          C26P0(N);
          if Result = 3 then raise Exception.Create('c26.6');
        except
          on X: Exception do begin
            WriteLn('c26.8 ', X.Message);
            if Result < 3 then raise;
            V := C26F1(N - 2) + 2;
            WriteLn('c26.7 ', V);
            Break;
          end;
        end;
        WriteLn('c26.9', ' E=', E, ' X=', X);
      end;
      WriteLn('c26.10', ' E=', E, ' X=', X);
    except
      on E: Exception do begin
        WriteLn('c26.12 ', E.Message);
        if X <> 4 then raise Exception.Create('c26.11');
      end;
    end;
    WriteLn('c26.13', ' E=', E, ' X=', X);
  finally
    WriteLn('c26.14', ' E=', E, ' X=', X);
  end;
end;
procedure C26P2(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if N <> 1 then raise Exception.Create('c26.15');
          if W2 > 1 then Break;
          raise Exception.Create('c26.16');
        except
          on E: Exception do begin
            WriteLn('c26.17 ', E.Message);
            if X > 3 then Break;
          end;
        end;
        WriteLn('c26.18', ' E=', E, ' X=', X);
        try
          E := E + 7;
        finally
          WriteLn('c26.19', ' E=', E, ' X=', X);
          WriteLn('c26.20 ', E);
          X := X + 7;
        end;
      until W2 >= 0;
      WriteLn('c26.21', ' E=', E, ' X=', X);
      if C26F1(N) > 1 then WriteLn('c26.22');
    end;
    WriteLn('c26.23', ' E=', E, ' X=', X);
    E := E + 8;
    for L1 := 1 downto 0 do begin
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if C26F1(N) > 3 then WriteLn('c26.24');
        until W3 >= 0;
        WriteLn('c26.25', ' E=', E, ' X=', X);
        WriteLn('c26.26 ', E);
        raise Exception.Create('c26.27');
      except
        on E: Exception do begin
          WriteLn('c26.30 ', E.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            X := X + 9;
            X := X + 7;
          until W3 >= 3;
          WriteLn('c26.28', ' X=', X);
          WriteLn('c26.29 ', N);
          if L1 > 0 then Break;
        end;
      end;
      WriteLn('c26.31', ' E=', E, ' X=', X);
    end;
    WriteLn('c26.32', ' E=', E, ' X=', X);
  finally
    WriteLn('c26.33', ' E=', E, ' X=', X);
  end;
end;
procedure C26;
var V {:Integer};
begin
  WriteLn('case 26');
  E := 0; X := 0;
  try
    C26P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C26F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C26F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C27P0(N: Integer); forward;
//fpc: function C27F1(N: Integer): Integer; forward;
procedure C27P0(N {:Integer});
var L3 {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c27.1 base'); Exit; end;
  try
    E := E + 8;
    if X <> 3 then Exit;
    try
      E := E + 3;
    finally
      WriteLn('c27.2', ' E=', E, ' X=', X);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if W3 < 0 then Continue;
        until W3 >= 1;
        WriteLn('c27.3', ' E=', E, ' X=', X);
        try
          if E = 2 then raise Exception.Create('c27.4');
          X := X + 8;
        except
          WriteLn('c27.6');
          if N < 3 then raise Exception.Create('c27.5');
        end;
        WriteLn('c27.7', ' E=', E, ' X=', X);
        if N > 1 then raise Exception.Create('c27.8');
      except
        on E: Exception do begin
          WriteLn('c27.11 ', E.Message);
          for L3 := 2 downto 1 do begin
            if N = 1 then Continue;
          end;
          WriteLn('c27.9', ' X=', X);
          raise Exception.Create('c27.10');
        end;
      end;
      WriteLn('c27.12', ' E=', E, ' X=', X);
      try
        try
          C27P0(N - 2);
        finally
          WriteLn('c27.13', ' E=', E, ' X=', X);
          V := C27F1(N - 2) + 3;
          WriteLn('c27.14 ', V);
          if E < 1 then raise Exception.Create('c27.15');
        end;
        raise Exception.Create('c27.16');
      except
        on X: Exception do begin
          WriteLn('c27.17 ', X.Message);
          if E > 4 then raise;
          E := E + 1;
          raise;
        end;
      end;
      WriteLn('c27.18', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c27.19', ' E=', E, ' X=', X);
  end;
end;
function C27F1(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    Result := Result + 2;
    V := C27F1(N - 2) + 1;
    WriteLn('c27.20 ', V);
  except
    on E: Exception do begin
      WriteLn('c27.22 ', E.Message);
      if N > 2 then raise Exception.Create('c27.21');
    end;
  end;
  WriteLn('c27.23', ' E=', E, ' X=', X);
  if N <> 4 then raise Exception.Create('c27.24');
  try
    C27P0(N);
    WriteLn('c27.25 ', X);
  finally
    WriteLn('c27.26', ' E=', E, ' X=', X);
    X := X + 6;
  end;
end;
procedure C27;
var V {:Integer};
begin
  WriteLn('case 27');
  E := 0; X := 0;
  try
    V := C27F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C27P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C28F0(N: Integer): Integer; forward;
//fpc: function C28F1(N: Integer): Integer; forward;
function C28F0(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    X := X + 8;
    try
      X := X + 9;
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          X := X + 4;
          raise Exception.Create('c28.1');
        except
          on X: Exception do begin
            WriteLn('c28.2 ', X.Message);
            if Result > 3 then Exit;
            if W2 <> 4 then Break;
          end;
        end;
        WriteLn('c28.3', ' E=', E, ' X=', X);
        if W2 <> 2 then Break;
      end;
      WriteLn('c28.4', ' E=', E, ' X=', X);
      raise Exception.Create('c28.5');
    except
      on E: Exception do begin
        WriteLn('c28.7 ', E.Message);
        if Result > 1 then raise Exception.Create('c28.6');
        raise;
      end;
    end;
    WriteLn('c28.8', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        try
          if E > 4 then raise Exception.Create('c28.9');
          E := E + 9;
          raise Exception.Create('c28.10');
        except
          WriteLn('c28.11');
          X := X + 7;
          if N < 3 then Exit;
          if W1 < 0 then Continue;
        end;
        WriteLn('c28.12', ' E=', E, ' X=', X);
        if Result <> 0 then raise Exception.Create('c28.13');
      except
        WriteLn('c28.19');
        try
          Result := Result + 4;
          if N < 0 then Exit;
        finally
          WriteLn('c28.14', ' E=', E);
        end;
        try
          if Result = 2 then Break;
          raise Exception.Create('c28.15');
        except
          on E: Exception do begin
            WriteLn('c28.17 ', E.Message);
            V := C28F0(N - 1) + 3;
            WriteLn('c28.16 ', V);
          end;
        end;
        WriteLn('c28.18', ' E=', E);
      end;
      WriteLn('c28.20', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          E := E + 7;
          raise Exception.Create('c28.21');
        except
          on E: Exception do begin
            WriteLn('c28.22 ', E.Message);
            Break;
          end;
        end;
        WriteLn('c28.23', ' E=', E, ' X=', X);
        try
          if C28F0(N - 1) > 0 then WriteLn('c28.24');
          raise Exception.Create('c28.25');
        except
          on E: Exception do begin
            WriteLn('c28.27 ', E.Message);
            X := X + 7;
            WriteLn('c28.26');
            if N > 2 then Break;
          end;
        end;
        WriteLn('c28.28', ' E=', E, ' X=', X);
      until W2 >= 2;
      WriteLn('c28.29', ' E=', E, ' X=', X);
    end;
    WriteLn('c28.30', ' E=', E, ' X=', X);
  finally
    WriteLn('c28.31', ' E=', E, ' X=', X);
  end;
end;
function C28F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      E := E + 3;
      try
        if X > 3 then begin Result := 17; Exit; end;
      except
        WriteLn('c28.32');
        if N <> 3 then Continue;
      end;
      WriteLn('c28.33', ' E=', E, ' X=', X);
      raise Exception.Create('c28.34');
    except
      on E: Exception do begin
        WriteLn('c28.36 ', E.Message);
        if C28F0(N) > 2 then WriteLn('c28.35');
        X := X + 2;
        Break;
      end;
    end;
    WriteLn('c28.37', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c28.38', ' E=', E, ' X=', X);
  Exit;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      C28F0(N - 1);
    except
      on E: Exception do begin
        WriteLn('c28.39 ', E.Message);
        if X > 3 then begin Result := 38; Exit; end;
      end;
    end;
    WriteLn('c28.40', ' E=', E, ' X=', X);
    Result := Result + 2;
  end;
  WriteLn('c28.41', ' E=', E, ' X=', X);
end;
procedure C28;
var V {:Integer};
begin
  WriteLn('case 28');
  E := 0; X := 0;
  try
    V := C28F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C28F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C28F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C29F0(N: Integer): Integer; forward;
function C29F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  try
    try
      if E <> 4 then begin Result := 69; Exit; end;
    except
      on X: Exception do begin
        WriteLn('c29.1 ', X.Message);
        if N = 1 then raise;
        if Result > 4 then raise;
        Exit;
      end;
    end;
    WriteLn('c29.2', ' E=', E, ' X=', X);
    if Result = 2 then raise Exception.Create('c29.3');
  finally
    WriteLn('c29.4', ' E=', E, ' X=', X);
  end;
end;
procedure C29;
var V {:Integer};
begin
  WriteLn('case 29');
  E := 0; X := 0;
  try
    V := C29F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C30F0(N: Integer): Integer; forward;
//fpc: procedure C30P1(N: Integer); forward;
//fpc: function C30F2(N: Integer): Integer; forward;
function C30F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      try
        if X < 3 then Exit;
      finally
        WriteLn('c30.1', ' E=', E, ' X=', X);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          X := X + 5;
          E := E + 7;
        until W3 >= 1;
        WriteLn('c30.2', ' E=', E, ' X=', X);
        for L3 := 0 to 2 do begin
          if X = 1 then raise Exception.Create('c30.3');
        end;
        WriteLn('c30.4', ' E=', E, ' X=', X);
      end;
      for L2 := 0 to 2 do begin
        E := E + 6;
        if Result < 4 then begin Result := 16; Exit; end;
      end;
      WriteLn('c30.5', ' E=', E, ' X=', X);
    finally
      WriteLn('c30.6', ' E=', E, ' X=', X);
    end;
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        try
          E := E + 8;
          if E < 1 then raise Exception.Create('c30.7');
        except
          on E: Exception do begin
            WriteLn('c30.9 ', E.Message);
            if W1 = 2 then Continue;
            C30P1(N - 2);
            if X < 0 then raise Exception.Create('c30.8');
          end;
        end;
        WriteLn('c30.10', ' E=', E, ' X=', X);
        if E > 2 then begin Result := 12; Exit; end;
        raise Exception.Create('c30.11');
      except
        on E: Exception do begin
          WriteLn('c30.12 ', E.Message);
        end;
      end;
      WriteLn('c30.13', ' E=', E, ' X=', X);
      for L2 := 1 to 3 do begin
        try
          WriteLn('c30.14 ', Result);
          if W1 > 0 then begin Result := 81; Exit; end;
          raise Exception.Create('c30.15');
        except
          on X: Exception do begin
            WriteLn('c30.16 ', X.Message);
          end;
        end;
        WriteLn('c30.17', ' E=', E, ' X=', X);
      end;
      WriteLn('c30.18', ' E=', E, ' X=', X);
    end;
    WriteLn('c30.19', ' E=', E, ' X=', X);
  finally
    WriteLn('c30.20', ' E=', E, ' X=', X);
  end;
end;
procedure C30P1(N {:Integer});
var L1 {:Integer};
var V {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 2 do begin
    if L1 < 3 then Continue;
  end;
  WriteLn('c30.21', ' E=', E, ' X=', X);
  V := 3 * C30F0(N);
  WriteLn('c30.22 ', V);
end;
function C30F2(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  try
    C30P1(N - 1);
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      if C30F0(N) > 2 then WriteLn('c30.23');
    end;
    WriteLn('c30.24', ' E=', E, ' X=', X);
    WriteLn('c30.25 ', N);
  finally
    WriteLn('c30.26', ' E=', E, ' X=', X);
  end;
end;
procedure C30;
var V {:Integer};
begin
  WriteLn('case 30');
  E := 0; X := 0;
  try
    V := C30F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C30F2(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C30F2(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C31F0(N: Integer): Integer; forward;
function C31F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    if X > 1 then Exit;
    try
      E := E + 9;
    finally
      WriteLn('c31.1', ' E=', E, ' X=', X);
      try
        Result := Result + 6;
        Result := Result + 6;
      finally
        WriteLn('c31.2', ' E=', E, ' X=', X);
        X := X + 8;
      end;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        Result := Result + 6;
      end;
      WriteLn('c31.3', ' E=', E, ' X=', X);
    end;
  end;
  WriteLn('c31.4', ' E=', E, ' X=', X);
  if N <> 0 then raise Exception.Create('c31.5');
  try
    Exit;
    raise Exception.Create('c31.6');
  except
    on X: Exception do begin
      WriteLn('c31.8 ', X.Message);
      WriteLn('c31.7 ', N);
      if N > 3 then Exit;
    end;
  end;
  WriteLn('c31.9', ' E=', E, ' X=', X);
end;
procedure C31;
var V {:Integer};
begin
  WriteLn('case 31');
  E := 0; X := 0;
  try
    V := C31F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C31F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C31F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C32F0(N: Integer): Integer; forward;
//fpc: procedure C32P1(N: Integer); forward;
//fpc: procedure C32P2(N: Integer); forward;
function C32F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    X := X + 2;
    WriteLn('c32.1 ', E);
  finally
    WriteLn('c32.2', ' E=', E, ' X=', X);
  end;
end;
procedure C32P1(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c32.3 base'); Exit; end;
  if X < 0 then Exit;
  try
    for L2 := 3 downto 1 do begin
      try
        E := E + 2;
        if L2 < 1 then raise Exception.Create('c32.4');
      except
        on E: Exception do begin
          WriteLn('c32.5 ', E.Message);
        end;
      end;
      WriteLn('c32.6', ' E=', E, ' X=', X);
      C32P1(N - 2);
    end;
    WriteLn('c32.7', ' E=', E, ' X=', X);
  finally
    WriteLn('c32.8', ' E=', E, ' X=', X);
  end;
  for L1 := 2 downto 0 do begin
    if L1 = 4 then raise Exception.Create('c32.9');
  end;
  WriteLn('c32.10', ' E=', E, ' X=', X);
end;
procedure C32P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c32.11 base'); Exit; end;
  try
    X := X + 5;
    C32P1(N - 1);
  finally
    WriteLn('c32.12', ' E=', E, ' X=', X);
  end;
end;
procedure C32;
var V {:Integer};
begin
  WriteLn('case 32');
  E := 0; X := 0;
  try
    C32P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C32P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C32P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C33P0(N: Integer); forward;
//fpc: procedure C33P1(N: Integer); forward;
procedure C33P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c33.1 base'); Exit; end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if X = 3 then Exit;
    try
      E := E + 5;
      try
        C33P1(N - 1);
      finally
        WriteLn('c33.2', ' E=', E, ' X=', X);
        C33P1(N - 1);
        if W1 = 1 then raise Exception.Create('c33.3');
      end;
      if X = 1 then raise Exception.Create('c33.4');
    except
      on X: Exception do begin
        WriteLn('c33.5 ', X.Message);
        Break;
      end;
    end;
    WriteLn('c33.6', ' E=', E, ' X=', X);
  end;
  WriteLn('c33.7', ' E=', E, ' X=', X);
  try
    for L2 := 3 downto 0 do begin
      try
        if E > 1 then Exit;
      finally
        WriteLn('c33.8', ' E=', E, ' X=', X);
        WriteLn('c33.9 ', N);
      end;
    end;
    WriteLn('c33.10', ' E=', E, ' X=', X);
  finally
    WriteLn('c33.11', ' E=', E, ' X=', X);
    WriteLn('c33.12 ', X);
  end;
end;
procedure C33P1(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c33.13 base'); Exit; end;
  try
    try
      E := E + 2;
    finally
      WriteLn('c33.14', ' E=', E, ' X=', X);
      C33P1(N - 2);
    end;
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if W2 = 0 then Continue;
      until W2 >= 3;
      WriteLn('c33.15', ' E=', E, ' X=', X);
      raise Exception.Create('c33.16');
    except
      on E: Exception do begin
        WriteLn('c33.17 ', E.Message);
        raise;
      end;
    end;
    WriteLn('c33.18', ' E=', E, ' X=', X);
  finally
    WriteLn('c33.19', ' E=', E, ' X=', X);
  end;
end;
procedure C33;
var V {:Integer};
begin
  WriteLn('case 33');
  E := 0; X := 0;
  try
    C33P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C33P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C34F0(N: Integer): Integer; forward;
//fpc: procedure C34P1(N: Integer); forward;
//fpc: procedure C34P2(N: Integer); forward;
function C34F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    C34P2(N - 2);
    for L1 := 3 downto 0 do begin
      try
        if Result <> 0 then Exit;
        if X = 4 then raise Exception.Create('c34.1');
      except
        on X: Exception do begin
          WriteLn('c34.2 ', X.Message);
          if L1 = 2 then Exit;
        end;
      end;
      WriteLn('c34.3', ' E=', E, ' X=', X);
    end;
    WriteLn('c34.4', ' E=', E, ' X=', X);
    X := X + 1;
  finally
    WriteLn('c34.5', ' E=', E, ' X=', X);
  end;
end;
procedure C34P1(N {:Integer});
var L2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c34.6 base'); Exit; end;
  if X > 4 then Exit;
  try
    try
      if E < 3 then Exit;
    finally
      WriteLn('c34.7', ' E=', E, ' X=', X);
      try
        if N <> 4 then raise Exception.Create('c34.8');
        WriteLn('c34.9');
      finally
        WriteLn('c34.10', ' E=', E, ' X=', X);
      end;
    end;
    if N = 0 then raise Exception.Create('c34.11');
  except
    on X: Exception do begin
      WriteLn('c34.19 ', X.Message);
      for L2 := 1 to 2 do begin
        try
          Exit;
          if E > 1 then Exit;
          raise Exception.Create('c34.12');
        except
          on E: Exception do begin
            WriteLn('c34.14 ', E.Message);
            if C34F0(N - 1) > 2 then WriteLn('c34.13');
            Exit;
            if L2 <> 0 then Break;
          end;
        end;
        WriteLn('c34.15', ' E=', E);
        if L2 > 1 then raise Exception.Create('c34.16');
      end;
      WriteLn('c34.17', ' E=', E);
      raise Exception.Create('c34.18');
    end;
  end;
  WriteLn('c34.20', ' E=', E, ' X=', X);
end;
procedure C34P2(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c34.21 base'); Exit; end;
  try
    if X < 3 then Exit;
    try
      if E <> 1 then raise Exception.Create('c34.22');
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          X := X + 9;
        finally
          WriteLn('c34.23', ' E=', E, ' X=', X);
        end;
        try
          if X = 4 then Break;
        finally
          WriteLn('c34.24', ' E=', E, ' X=', X);
        end;
      until W2 >= 1;
      WriteLn('c34.25', ' E=', E, ' X=', X);
    finally
      WriteLn('c34.26', ' E=', E, ' X=', X);
      WriteLn('c34.27 ', E);
    end;
  finally
    WriteLn('c34.28', ' E=', E, ' X=', X);
  end;
end;
procedure C34;
var V {:Integer};
begin
  WriteLn('case 34');
  E := 0; X := 0;
  try
    C34P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C34P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C35P0(N: Integer); forward;
//fpc: function C35F1(N: Integer): Integer; forward;
//fpc: function C35F2(N: Integer): Integer; forward;
procedure C35P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      if X < 0 then Exit;
      raise Exception.Create('c35.1');
    except
      WriteLn('c35.2');
    end;
    WriteLn('c35.3', ' E=', E, ' X=', X);
  end;
  WriteLn('c35.4', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    WriteLn('c35.5 ', X);
    try
      WriteLn('c35.6 ', W1);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c35.7');
      until W3 >= 0;
      WriteLn('c35.8', ' E=', E, ' X=', X);
      if E > 3 then raise Exception.Create('c35.9');
    except
      on X: Exception do begin
        WriteLn('c35.12 ', X.Message);
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          E := E + 8;
        end;
        WriteLn('c35.10', ' E=', E);
        raise Exception.Create('c35.11');
      end;
    end;
    WriteLn('c35.13', ' E=', E, ' X=', X);
  end;
  WriteLn('c35.14', ' E=', E, ' X=', X);
end;
function C35F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  Result := Result + 2;
  try
    try
      for L3 := 3 downto 1 do begin
        WriteLn('c35.15');
      end;
      WriteLn('c35.16', ' E=', E, ' X=', X);
    finally
      WriteLn('c35.17', ' E=', E, ' X=', X);
    end;
    raise Exception.Create('c35.18');
  except
    on E: Exception do begin
      WriteLn('c35.22 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if W2 <> 1 then Continue;
          Result := Result + 3;
        finally
          WriteLn('c35.19', ' X=', X);
          C35P0(N - 1);
          Result := Result + 3;
        end;
      until W2 >= 1;
      WriteLn('c35.20', ' X=', X);
      if Result <> 1 then raise Exception.Create('c35.21');
    end;
  end;
  WriteLn('c35.23', ' E=', E, ' X=', X);
end;
function C35F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  try
    for L1 := 1 to 2 do begin
      C35P0(N);
      Result := Result + 1;
    end;
    WriteLn('c35.24', ' E=', E, ' X=', X);
    try
      E := E + 9;
      X := X + 4;
    finally
      WriteLn('c35.25', ' E=', E, ' X=', X);
      for L2 := 1 to 2 do begin
        try
          WriteLn('c35.26 ', N);
          raise Exception.Create('c35.27');
        except
          on X: Exception do begin
            WriteLn('c35.29 ', X.Message);
            WriteLn('c35.28');
          end;
        end;
        WriteLn('c35.30', ' E=', E, ' X=', X);
        if Result = 1 then Continue;
      end;
      WriteLn('c35.31', ' E=', E, ' X=', X);
    end;
    try
      if E < 4 then Exit;
      if X < 1 then raise Exception.Create('c35.32');
    finally
      WriteLn('c35.33', ' E=', E, ' X=', X);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          C35F1(N - 1);
          if N = 1 then raise Exception.Create('c35.34');
        except
          WriteLn('c35.35');
          Break;
        end;
        WriteLn('c35.36', ' E=', E, ' X=', X);
        WriteLn('c35.37 ', E);
      until W2 >= 3;
      WriteLn('c35.38', ' E=', E, ' X=', X);
      E := E + 5;
    end;
  finally
    WriteLn('c35.39', ' E=', E, ' X=', X);
  end;
end;
procedure C35;
var V {:Integer};
begin
  WriteLn('case 35');
  E := 0; X := 0;
  try
    V := C35F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C36P0(N: Integer); forward;
//fpc: procedure C36P1(N: Integer); forward;
procedure C36P0(N {:Integer});
begin
  if N <= 0 then Exit;
  E := E + 6;
  try
    try
      WriteLn('c36.1 ', X);
      try
        X := X + 4;
      finally
        WriteLn('c36.2', ' E=', E, ' X=', X);
        WriteLn('c36.3');
        E := E + 8;
      end;
    finally
      WriteLn('c36.4', ' E=', E, ' X=', X);
    end;
    C36P0(N - 2);
  except
    on E: Exception do begin
      WriteLn('c36.13 ', E.Message);
      try
        C36P0(N - 1);
      except
        on E: Exception do begin
          WriteLn('c36.9 ', E.Message);
          try
            if N = 1 then Exit;
            if N = 2 then raise Exception.Create('c36.5');
          except
            on E: Exception do begin
              WriteLn('c36.6 ', E.Message);
              X := X + 8;
            end;
          end;
          WriteLn('c36.7', ' X=', X);
          X := X + 5;
          raise Exception.Create('c36.8');
        end;
      end;
      WriteLn('c36.10', ' X=', X);
      WriteLn('c36.11');
      raise Exception.Create('c36.12');
    end;
  end;
  WriteLn('c36.14', ' E=', E, ' X=', X);
end;
procedure C36P1(N {:Integer});
begin
  try
    C36P0(N);
    raise Exception.Create('c36.15');
  except
    on E: Exception do begin
      WriteLn('c36.17 ', E.Message);
      if X > 2 then raise Exception.Create('c36.16');
      Exit;
    end;
  end;
  WriteLn('c36.18', ' E=', E, ' X=', X);
  E := E + 2;
  C36P0(N - 1);
end;
procedure C36;
var V {:Integer};
begin
  WriteLn('case 36');
  E := 0; X := 0;
  try
    C36P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C36P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C36P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C37F0(N: Integer): Integer; forward;
//fpc: procedure C37P1(N: Integer); forward;
//fpc: function C37F2(N: Integer): Integer; forward;
function C37F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      try
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          C37P1(N - 1);
        end;
        WriteLn('c37.1', ' E=', E, ' X=', X);
        C37P1(N - 1);
      finally
        WriteLn('c37.2', ' E=', E, ' X=', X);
        Result := Result + 7;
      end;
    end;
    WriteLn('c37.3', ' E=', E, ' X=', X);
    X := X + 9;
  finally
    WriteLn('c37.4', ' E=', E, ' X=', X);
  end;
end;
procedure C37P1(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c37.5 base'); Exit; end;
  X := X + 6;
  try
    try
      try
        if E = 2 then Exit;
      finally
        WriteLn('c37.6', ' E=', E, ' X=', X);
        if X > 0 then raise Exception.Create('c37.7');
        if X < 3 then raise Exception.Create('c37.8');
      end;
      WriteLn('c37.9 ', E);
      raise Exception.Create('c37.10');
    except
      on X: Exception do begin
        WriteLn('c37.12 ', X.Message);
        if N <> 1 then raise;
        if N = 4 then raise Exception.Create('c37.11');
        Exit;
      end;
    end;
    WriteLn('c37.13', ' E=', E, ' X=', X);
  finally
    WriteLn('c37.14', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if N < 3 then raise Exception.Create('c37.15');
    end;
    WriteLn('c37.16', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      X := X + 8;
      WriteLn('c37.17 ', E);
    until W2 >= 1;
    WriteLn('c37.18', ' E=', E, ' X=', X);
  end;
end;
function C37F2(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    X := X + 1;
    WriteLn('c37.19 ', X);
  finally
    WriteLn('c37.20', ' E=', E, ' X=', X);
  end;
end;
procedure C37;
var V {:Integer};
begin
  WriteLn('case 37');
  E := 0; X := 0;
  try
    V := C37F2(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C37F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C37P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C38F0(N: Integer): Integer; forward;
//fpc: function C38F1(N: Integer): Integer; forward;
//fpc: procedure C38P2(N: Integer); forward;
function C38F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  try
    WriteLn('c38.1 ', Result);
    try
      if E = 2 then Exit;
    finally
      WriteLn('c38.2', ' E=', E, ' X=', X);
      try
        C38P2(N - 1);
        try
          C38P2(N - 1);
          X := X + 4;
          raise Exception.Create('c38.3');
        except
          on E: Exception do begin
            WriteLn('c38.5 ', E.Message);
            if N = 3 then raise Exception.Create('c38.4');
          end;
        end;
        WriteLn('c38.6', ' E=', E, ' X=', X);
      finally
        WriteLn('c38.7', ' E=', E, ' X=', X);
      end;
      WriteLn('c38.8 ', N);
    end;
    if E = 4 then begin Result := 17; Exit; end;
  finally
    WriteLn('c38.9', ' E=', E, ' X=', X);
  end;
end;
function C38F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 0;
  try
    for L1 := 1 to 2 do begin
      try
        X := X + 9;
        try
          Result := Result + 9;
          WriteLn('c38.10 ', E);
          raise Exception.Create('c38.11');
        except
          on X: Exception do begin
            WriteLn('c38.13 ', X.Message);
            if L1 < 2 then begin Result := 67; Exit; end;
            WriteLn('c38.12 ', L1);
            if L1 = 4 then Continue;
          end;
        end;
        WriteLn('c38.14', ' E=', E, ' X=', X);
        if Result > 3 then raise Exception.Create('c38.15');
      except
        on E: Exception do begin
          WriteLn('c38.17 ', E.Message);
          if X = 2 then raise;
          WriteLn('c38.16');
          Break;
        end;
      end;
      WriteLn('c38.18', ' E=', E, ' X=', X);
    end;
    WriteLn('c38.19', ' E=', E, ' X=', X);
    try
      C38P2(N - 1);
      if N = 4 then raise Exception.Create('c38.20');
    except
      on E: Exception do begin
        WriteLn('c38.21 ', E.Message);
        Exit;
      end;
    end;
    WriteLn('c38.22', ' E=', E, ' X=', X);
  finally
    WriteLn('c38.23', ' E=', E, ' X=', X);
  end;
end;
procedure C38P2(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      E := E + 6;
    until W1 >= 2;
    WriteLn('c38.24', ' E=', E, ' X=', X);
    try
      if E <> 3 then Exit;
      if N > 2 then raise Exception.Create('c38.25');
    except
      WriteLn('c38.28');
      E := E + 6;
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          E := E + 8;
        until W3 >= 3;
        WriteLn('c38.26', ' E=', E);
      finally
        WriteLn('c38.27', ' E=', E);
      end;
      if E = 1 then Exit;
    end;
    WriteLn('c38.29', ' E=', E, ' X=', X);
    for L1 := 0 to 0 do begin
      C38P2(N - 1);
    end;
    WriteLn('c38.30', ' E=', E, ' X=', X);
  finally
    WriteLn('c38.31', ' E=', E, ' X=', X);
  end;
end;
procedure C38;
var V {:Integer};
begin
  WriteLn('case 38');
  E := 0; X := 0;
  try
    V := C38F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C38F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C39P0(N: Integer); forward;
//fpc: procedure C39P1(N: Integer); forward;
procedure C39P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    if E < 1 then Exit;
    X := X + 6;
    raise Exception.Create('c39.1');
  except
    on X: Exception do begin
      WriteLn('c39.7 ', X.Message);
      try
        try
          if N < 3 then Exit;
          C39P0(N - 1);
          if N = 1 then raise Exception.Create('c39.2');
        except
          on X: Exception do begin
            WriteLn('c39.3 ', X.Message);
            C39P0(N - 1);
            E := E + 3;
            if N <> 2 then Exit;
          end;
        end;
        WriteLn('c39.4', ' E=', E);
        WriteLn('c39.5 ', E);
      finally
        WriteLn('c39.6', ' E=', E);
      end;
      if E < 4 then raise;
      if N > 4 then Exit;
    end;
  end;
  WriteLn('c39.8', ' E=', E, ' X=', X);
  if E > 1 then raise Exception.Create('c39.9');
end;
procedure C39P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c39.10 base'); Exit; end;
  try
    try
      for L2 := 3 downto 0 do begin
        for L3 := 0 to 3 do begin
          C39P1(N - 2);
        end;
        WriteLn('c39.11', ' E=', E, ' X=', X);
        C39P0(N - 1);
      end;
      WriteLn('c39.12', ' E=', E, ' X=', X);
    finally
      WriteLn('c39.13', ' E=', E, ' X=', X);
    end;
    WriteLn('c39.14');
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        WriteLn('c39.15 ', E);
        if X < 4 then raise Exception.Create('c39.16');
      except
        on X: Exception do begin
          WriteLn('c39.17 ', X.Message);
          Exit;
        end;
      end;
      WriteLn('c39.18', ' E=', E, ' X=', X);
      WriteLn('c39.19 ', W1);
    until W1 >= 2;
    WriteLn('c39.20', ' E=', E, ' X=', X);
  finally
    WriteLn('c39.21', ' E=', E, ' X=', X);
  end;
end;
procedure C39;
var V {:Integer};
begin
  WriteLn('case 39');
  E := 0; X := 0;
  try
    C39P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C39P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C39P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C40P0(N: Integer); forward;
procedure C40P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 3 do begin
    try
      try
        WriteLn('c40.1 ', E);
        C40P0(N - 2);
        if N < 2 then raise Exception.Create('c40.2');
      except
        on X: Exception do begin
          WriteLn('c40.3 ', X.Message);
          E := E + 8;
        end;
      end;
      WriteLn('c40.4', ' E=', E, ' X=', X);
      try
        if L1 > 0 then Continue;
        E := E + 6;
        raise Exception.Create('c40.5');
      except
        on X: Exception do begin
          WriteLn('c40.6 ', X.Message);
          if N = 2 then Exit;
        end;
      end;
      WriteLn('c40.7', ' E=', E, ' X=', X);
      if E < 0 then raise Exception.Create('c40.8');
    except
      on X: Exception do begin
        WriteLn('c40.11 ', X.Message);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if E <> 1 then Continue;
          E := E + 5;
        until W3 >= 2;
        WriteLn('c40.9', ' E=', E);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if L1 > 2 then Continue;
        until W3 >= 3;
        WriteLn('c40.10', ' E=', E);
        if L1 > 4 then Break;
      end;
    end;
    WriteLn('c40.12', ' E=', E, ' X=', X);
  end;
  WriteLn('c40.13', ' E=', E, ' X=', X);
  try
    WriteLn('c40.14 ', N);
  finally
    WriteLn('c40.15', ' E=', E, ' X=', X);
  end;
  try
    for L2 := 0 to 2 do begin
      if E < 4 then Exit;
      try
        E := E + 4;
        if E <> 2 then raise Exception.Create('c40.16');
      except
        on E: Exception do begin
          WriteLn('c40.17 ', E.Message);
          Break;
        end;
      end;
      WriteLn('c40.18', ' E=', E, ' X=', X);
    end;
    WriteLn('c40.19', ' E=', E, ' X=', X);
  except
    on E: Exception do begin
      WriteLn('c40.24 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if N = 4 then Break;
        except
          on X: Exception do begin
            WriteLn('c40.21 ', X.Message);
            WriteLn('c40.20');
            Break;
          end;
        end;
        WriteLn('c40.22', ' X=', X);
      until W2 >= 3;
      WriteLn('c40.23', ' X=', X);
    end;
  end;
  WriteLn('c40.25', ' E=', E, ' X=', X);
end;
procedure C40;
var V {:Integer};
begin
  WriteLn('case 40');
  E := 0; X := 0;
  try
    C40P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C40P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C41P0(N: Integer); forward;
//fpc: function C41F1(N: Integer): Integer; forward;
procedure C41P0(N {:Integer});
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c41.1 base'); Exit; end;
  try
    V := 1 * C41F1(N - 1);
    WriteLn('c41.2 ', V);
  finally
    WriteLn('c41.3', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      X := X + 7;
      if C41F1(N - 1) > 4 then WriteLn('c41.4');
    end;
    WriteLn('c41.5', ' E=', E, ' X=', X);
  end;
  if N < 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 1 to 2 do begin
      if L2 <> 4 then Exit;
    end;
    WriteLn('c41.6', ' E=', E, ' X=', X);
  until W1 >= 0;
  WriteLn('c41.7', ' E=', E, ' X=', X);
end;
function C41F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  Result := Result + C41F1(N - 2);
  for L1 := 0 to 1 do begin
    try
      for L3 := 1 to 2 do begin
        Result := Result + C41F1(N - 1);
      end;
      WriteLn('c41.8', ' E=', E, ' X=', X);
      if X <> 0 then raise Exception.Create('c41.9');
      if N < 1 then raise Exception.Create('c41.10');
    except
      on E: Exception do begin
        WriteLn('c41.14 ', E.Message);
        try
          WriteLn('c41.11 ', N);
        finally
          WriteLn('c41.12', ' X=', X);
        end;
        try
          if N > 3 then Continue;
        finally
          WriteLn('c41.13', ' X=', X);
          X := X + 7;
        end;
        Break;
      end;
    end;
    WriteLn('c41.15', ' E=', E, ' X=', X);
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 9;
        E := E + 3;
      until W3 >= 3;
      WriteLn('c41.16', ' E=', E, ' X=', X);
      raise Exception.Create('c41.17');
    except
      on E: Exception do begin
        WriteLn('c41.18 ', E.Message);
        X := X + 6;
        if L1 <> 2 then Exit;
        Break;
      end;
    end;
    WriteLn('c41.19', ' E=', E, ' X=', X);
  end;
  WriteLn('c41.20', ' E=', E, ' X=', X);
end;
procedure C41;
var V {:Integer};
begin
  WriteLn('case 41');
  E := 0; X := 0;
  try
    C41P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C41P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C41P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C42F0(N: Integer): Integer; forward;
//fpc: function C42F1(N: Integer): Integer; forward;
function C42F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  try
    try
      for L2 := 2 downto 1 do begin
        try
          WriteLn('c42.1');
          raise Exception.Create('c42.2');
        except
          on E: Exception do begin
            WriteLn('c42.3 ', E.Message);
            Break;
          end;
        end;
        WriteLn('c42.4', ' E=', E, ' X=', X);
      end;
      WriteLn('c42.5', ' E=', E, ' X=', X);
    finally
      WriteLn('c42.6', ' E=', E, ' X=', X);
      WriteLn('c42.7 ', E);
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        WriteLn('c42.8 ', E);
      end;
      WriteLn('c42.9', ' E=', E, ' X=', X);
    end;
    if Result = 0 then raise Exception.Create('c42.10');
  finally
    WriteLn('c42.11', ' E=', E, ' X=', X);
  end;
end;
function C42F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 3;
  for L1 := 3 downto 0 do begin
    Result := Result + C42F0(N);
    try
      try
        C42F0(N - 1);
      finally
        WriteLn('c42.12', ' E=', E, ' X=', X);
        WriteLn('c42.13 ', N);
        WriteLn('c42.14 ', Result);
      end;
      raise Exception.Create('c42.15');
    except
      on E: Exception do begin
        WriteLn('c42.16 ', E.Message);
        if L1 > 1 then Exit;
      end;
    end;
    WriteLn('c42.17', ' E=', E, ' X=', X);
  end;
  WriteLn('c42.18', ' E=', E, ' X=', X);
  if X <> 1 then Exit;
  Exit;
end;
procedure C42;
var V {:Integer};
begin
  WriteLn('case 42');
  E := 0; X := 0;
  try
    V := C42F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C42F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C42F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C43P0(N: Integer); forward;
procedure C43P0(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if E < 2 then Exit;
    WriteLn('c43.1');
    try
      E := E + 3;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        for L3 := 1 to 2 do begin
          if W2 = 3 then Continue;
          WriteLn('c43.2 ', X);
        end;
        WriteLn('c43.3', ' E=', E, ' X=', X);
        E := E + 9;
      until W2 >= 1;
      WriteLn('c43.4', ' E=', E, ' X=', X);
      if X = 1 then raise Exception.Create('c43.5');
    except
      on X: Exception do begin
        WriteLn('c43.6 ', X.Message);
        if N < 2 then raise;
        E := E + 8;
      end;
    end;
    WriteLn('c43.7', ' E=', E, ' X=', X);
  finally
    WriteLn('c43.8', ' E=', E, ' X=', X);
  end;
end;
procedure C43;
var V {:Integer};
begin
  WriteLn('case 43');
  E := 0; X := 0;
  try
    C43P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C43P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C44F0(N: Integer): Integer; forward;
function C44F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    Result := Result + 9;
    Result := Result + 7;
  finally
    WriteLn('c44.1', ' E=', E, ' X=', X);
  end;
end;
procedure C44;
var V {:Integer};
begin
  WriteLn('case 44');
  E := 0; X := 0;
  try
    V := C44F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C44F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C44F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C45P0(N: Integer); forward;
//fpc: procedure C45P1(N: Integer); forward;
//fpc: function C45F2(N: Integer): Integer; forward;
procedure C45P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N = 3 then Exit;
    X := X + 3;
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          X := X + 5;
          if X = 4 then Break;
          raise Exception.Create('c45.1');
        except
          on X: Exception do begin
            WriteLn('c45.2 ', X.Message);
            Break;
          end;
        end;
        WriteLn('c45.3', ' E=', E, ' X=', X);
        try
          if E > 3 then Continue;
          if X < 3 then raise Exception.Create('c45.4');
        except
          on X: Exception do begin
            WriteLn('c45.5 ', X.Message);
            Break;
          end;
        end;
        WriteLn('c45.6', ' E=', E, ' X=', X);
      until W2 >= 0;
      WriteLn('c45.7', ' E=', E, ' X=', X);
    finally
      WriteLn('c45.8', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c45.9', ' E=', E, ' X=', X);
  end;
end;
procedure C45P1(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c45.10 base'); Exit; end;
  if N = 2 then raise Exception.Create('c45.11');
  try
    if X > 3 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if N = 0 then Break;
      finally
        WriteLn('c45.12', ' E=', E, ' X=', X);
      end;
      try
        C45P1(N - 1);
        Exit;
        raise Exception.Create('c45.13');
      except
        on E: Exception do begin
          WriteLn('c45.14 ', E.Message);
          if W2 < 4 then raise;
          if W2 > 1 then Exit;
          if W2 < 2 then Continue;
        end;
      end;
      WriteLn('c45.15', ' E=', E, ' X=', X);
    until W2 >= 1;
    WriteLn('c45.16', ' E=', E, ' X=', X);
  except
    WriteLn('c45.17');
    Exit;
  end;
  WriteLn('c45.18', ' E=', E, ' X=', X);
  X := X + 4;
end;
function C45F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    X := X + 2;
    for L1 := 0 to 3 do begin
      try
        Result := Result + 4;
        Result := Result + C45F2(N - 1);
        if E < 1 then raise Exception.Create('c45.19');
      except
        on X: Exception do begin
          WriteLn('c45.21 ', X.Message);
          if E = 1 then Continue;
          try
            if E = 0 then Break;
          finally
            WriteLn('c45.20', ' E=', E);
            C45P1(N);
          end;
          Continue;
        end;
      end;
      WriteLn('c45.22', ' E=', E, ' X=', X);
    end;
    WriteLn('c45.23', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        E := E + 6;
      until W2 >= 1;
      WriteLn('c45.24', ' E=', E, ' X=', X);
      E := E + 5;
    until W1 >= 0;
    WriteLn('c45.25', ' E=', E, ' X=', X);
  finally
    WriteLn('c45.26', ' E=', E, ' X=', X);
  end;
end;
procedure C45;
var V {:Integer};
begin
  WriteLn('case 45');
  E := 0; X := 0;
  try
    C45P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C45F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C46P0(N: Integer); forward;
//fpc: function C46F1(N: Integer): Integer; forward;
//fpc: procedure C46P2(N: Integer); forward;
procedure C46P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        try
          X := X + 6;
          if N = 1 then Continue;
        finally
          WriteLn('c46.1', ' E=', E, ' X=', X);
        end;
        raise Exception.Create('c46.2');
      except
        on X: Exception do begin
          WriteLn('c46.4 ', X.Message);
          if N > 1 then Break;
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if W1 = 3 then Break;
            E := E + 3;
          until W3 >= 0;
          WriteLn('c46.3', ' E=', E);
          if W1 < 0 then raise;
        end;
      end;
      WriteLn('c46.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c46.6', ' E=', E, ' X=', X);
    X := X + 4;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      E := E + 9;
      try
        try
          X := X + 1;
        finally
          WriteLn('c46.7', ' E=', E, ' X=', X);
          WriteLn('c46.8 ', E);
          WriteLn('c46.9 ', W1);
        end;
        try
          if W1 < 0 then Exit;
        finally
          WriteLn('c46.10', ' E=', E, ' X=', X);
          E := E + 4;
        end;
        if N <> 3 then raise Exception.Create('c46.11');
      except
        on X: Exception do begin
          WriteLn('c46.12 ', X.Message);
        end;
      end;
      WriteLn('c46.13', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c46.14', ' E=', E, ' X=', X);
  finally
    WriteLn('c46.15', ' E=', E, ' X=', X);
  end;
end;
function C46F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if X <> 1 then begin Result := 95; Exit; end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    X := X + 2;
  end;
  WriteLn('c46.16', ' E=', E, ' X=', X);
end;
procedure C46P2(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c46.17 base'); Exit; end;
  try
    try
      if E = 1 then raise Exception.Create('c46.18');
      try
        WriteLn('c46.19 ', X);
        raise Exception.Create('c46.20');
      except
        on X: Exception do begin
          WriteLn('c46.21 ', X.Message);
          Exit;
          if E > 2 then Exit;
        end;
      end;
      WriteLn('c46.22', ' E=', E, ' X=', X);
      raise Exception.Create('c46.23');
    except
      WriteLn('c46.26');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        X := X + 5;
      until W3 >= 1;
      WriteLn('c46.24', ' X=', X);
      try
        X := X + 3;
      finally
        WriteLn('c46.25', ' X=', X);
      end;
    end;
    WriteLn('c46.27', ' E=', E, ' X=', X);
    E := E + 6;
  finally
    WriteLn('c46.28', ' E=', E, ' X=', X);
  end;
  try
    try
      if C46F1(N) > 4 then WriteLn('c46.29');
    finally
      WriteLn('c46.30', ' E=', E, ' X=', X);
      try
        if N > 3 then raise Exception.Create('c46.31');
        E := E + 9;
        if N <> 0 then raise Exception.Create('c46.32');
      except
        on X: Exception do begin
          WriteLn('c46.34 ', X.Message);
          C46P2(N - 2);
          if N = 2 then raise Exception.Create('c46.33');
        end;
      end;
      WriteLn('c46.35', ' E=', E, ' X=', X);
    end;
    raise Exception.Create('c46.36');
  except
    on E: Exception do begin
      WriteLn('c46.42 ', E.Message);
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          WriteLn('c46.37');
          raise Exception.Create('c46.38');
        except
          on E: Exception do begin
            WriteLn('c46.39 ', E.Message);
            Continue;
          end;
        end;
        WriteLn('c46.40', ' X=', X);
      end;
      WriteLn('c46.41', ' X=', X);
      if X = 2 then raise;
    end;
  end;
  WriteLn('c46.43', ' E=', E, ' X=', X);
  try
    Exit;
    raise Exception.Create('c46.44');
  except
    WriteLn('c46.48');
    E := E + 1;
    for L2 := 2 downto 0 do begin
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        WriteLn('c46.45 ', W3);
      end;
      WriteLn('c46.46', ' E=', E);
    end;
    WriteLn('c46.47', ' E=', E);
    if N > 2 then raise;
  end;
  WriteLn('c46.49', ' E=', E, ' X=', X);
end;
procedure C46;
var V {:Integer};
begin
  WriteLn('case 46');
  E := 0; X := 0;
  try
    C46P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C46F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C47P0(N: Integer); forward;
procedure C47P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c47.1 base'); Exit; end;
  try
    if X <> 0 then raise Exception.Create('c47.2');
    WriteLn('c47.3');
    W1 := 0;
    repeat
      W1 := W1 + 1;
      WriteLn('c47.4');
      if W1 = 1 then Break;
    until W1 >= 0;
    WriteLn('c47.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c47.6', ' E=', E, ' X=', X);
  end;
end;
procedure C47;
var V {:Integer};
begin
  WriteLn('case 47');
  E := 0; X := 0;
  try
    C47P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C47P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C47P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C48F0(N: Integer): Integer; forward;
function C48F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  X := X + 2;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        if Result > 2 then Continue;
        raise Exception.Create('c48.1');
      except
        on X: Exception do begin
          WriteLn('c48.2 ', X.Message);
          E := E + 3;
          if Result <> 1 then Continue;
          if W1 > 2 then Break;
        end;
      end;
      WriteLn('c48.3', ' E=', E, ' X=', X);
    end;
    WriteLn('c48.4', ' E=', E, ' X=', X);
    Exit;
  until W1 >= 2;
  WriteLn('c48.5', ' E=', E, ' X=', X);
end;
procedure C48;
var V {:Integer};
begin
  WriteLn('case 48');
  E := 0; X := 0;
  try
    V := C48F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C48F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C49F0(N: Integer): Integer; forward;
function C49F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  try
    WriteLn('c49.1 ', E);
    WriteLn('c49.2');
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          Result := Result + 3;
          Exit;
        finally
          WriteLn('c49.3', ' E=', E, ' X=', X);
        end;
        if E = 1 then Continue;
      until W2 >= 1;
      WriteLn('c49.4', ' E=', E, ' X=', X);
    until W1 >= 2;
    WriteLn('c49.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c49.6', ' E=', E, ' X=', X);
  end;
end;
procedure C49;
var V {:Integer};
begin
  WriteLn('case 49');
  E := 0; X := 0;
  try
    V := C49F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C49F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C49F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C50F0(N: Integer): Integer; forward;
function C50F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    try
      if N = 1 then raise Exception.Create('c50.1');
      Result := Result + 4;
      raise Exception.Create('c50.2');
    except
      on X: Exception do begin
        WriteLn('c50.4 ', X.Message);
        C50F0(N - 2);
        raise Exception.Create('c50.3');
      end;
    end;
    WriteLn('c50.5', ' E=', E, ' X=', X);
    try
      C50F0(N - 1);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if X < 4 then Break;
          WriteLn('c50.6 ', X);
        until W3 >= 1;
        WriteLn('c50.7', ' E=', E, ' X=', X);
        Exit;
        raise Exception.Create('c50.8');
      except
        on X: Exception do begin
          WriteLn('c50.10 ', X.Message);
          if N < 3 then raise Exception.Create('c50.9');
          if E > 4 then Exit;
        end;
      end;
      WriteLn('c50.11', ' E=', E, ' X=', X);
      raise Exception.Create('c50.12');
    except
      on X: Exception do begin
        WriteLn('c50.18 ', X.Message);
        try
          if Result = 0 then raise Exception.Create('c50.13');
          if N < 1 then raise Exception.Create('c50.14');
        except
          on E: Exception do begin
            WriteLn('c50.16 ', E.Message);
            WriteLn('c50.15 ', Result);
          end;
        end;
        WriteLn('c50.17', ' E=', E);
        E := E + 9;
        raise;
      end;
    end;
    WriteLn('c50.19', ' E=', E, ' X=', X);
  finally
    WriteLn('c50.20', ' E=', E, ' X=', X);
  end;
end;
procedure C50;
var V {:Integer};
begin
  WriteLn('case 50');
  E := 0; X := 0;
  try
    V := C50F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C50F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C50F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
begin
  C1;
  C2;
  C3;
  C4;
  C5;
  C6;
  C7;
  C8;
  C9;
  C10;
  C11;
  C12;
  C13;
  C14;
  C15;
  C16;
  C17;
  C18;
  C19;
  C20;
  C21;
  C22;
  C23;
  C24;
  C25;
  C26;
  C27;
  C28;
  C29;
  C30;
  C31;
  C32;
  C33;
  C34;
  C35;
  C36;
  C37;
  C38;
  C39;
  C40;
  C41;
  C42;
  C43;
  C44;
  C45;
  C46;
  C47;
  C48;
  C49;
  C50;
end;
