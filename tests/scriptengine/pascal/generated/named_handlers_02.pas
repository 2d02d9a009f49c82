uses SysUtils;
var E {:Integer};
var X {:Integer};
//fpc: procedure C51P0(N: Integer); forward;
procedure C51P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      X := X + 1;
      if E > 0 then raise Exception.Create('c51.1');
    finally
      WriteLn('c51.2', ' E=', E, ' X=', X);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c51.3 ', X);
      until W3 >= 2;
      WriteLn('c51.4', ' E=', E, ' X=', X);
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        E := E + 4;
        WriteLn('c51.5 ', N);
      end;
      WriteLn('c51.6', ' E=', E, ' X=', X);
    end;
    C51P0(N - 1);
  except
    on E: Exception do begin
      WriteLn('c51.11 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          X := X + 1;
          if W2 = 4 then raise Exception.Create('c51.7');
        except
          on X: Exception do begin
            WriteLn('c51.8 ', X.Message);
            Exit;
            if W2 > 4 then Exit;
            if W2 = 3 then Exit;
          end;
        end;
        WriteLn('c51.9', ' X=', X);
        X := X + 7;
      until W2 >= 1;
      WriteLn('c51.10', ' X=', X);
      Exit;
    end;
  end;
  WriteLn('c51.12', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      try
        WriteLn('c51.13 ', X);
      finally
        WriteLn('c51.14', ' E=', E, ' X=', X);
      end;
      if W1 <> 0 then raise Exception.Create('c51.15');
    except
      on X: Exception do begin
        WriteLn('c51.16 ', X.Message);
        if N > 3 then Exit;
        E := E + 1;
        if E <> 1 then Exit;
      end;
    end;
    WriteLn('c51.17', ' E=', E, ' X=', X);
  end;
  WriteLn('c51.18', ' E=', E, ' X=', X);
end;
procedure C51;
var V {:Integer};
begin
  WriteLn('case 51');
  E := 0; X := 0;
  try
    C51P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C51P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C52F0(N: Integer): Integer; forward;
//fpc: function C52F1(N: Integer): Integer; forward;
//fpc: function C52F2(N: Integer): Integer; forward;
function C52F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  try
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        try
          Result := Result + 9;
          Result := Result + C52F2(N - 2);
        finally
          WriteLn('c52.1', ' E=', E, ' X=', X);
        end;
        raise Exception.Create('c52.2');
      except
        on E: Exception do begin
          WriteLn('c52.5 ', E.Message);
          if N <> 4 then raise;
          if N = 0 then raise Exception.Create('c52.3');
          raise Exception.Create('c52.4');
        end;
      end;
      WriteLn('c52.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c52.7', ' E=', E, ' X=', X);
    for L1 := 0 to 1 do begin
      C52F1(N - 2);
    end;
    WriteLn('c52.8', ' E=', E, ' X=', X);
  finally
    WriteLn('c52.9', ' E=', E, ' X=', X);
  end;
end;
function C52F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if N > 1 then raise Exception.Create('c52.10');
  for L1 := 1 to 0 do begin
    try
      WriteLn('c52.11 ', N);
      raise Exception.Create('c52.12');
    except
      on X: Exception do begin
        WriteLn('c52.13 ', X.Message);
        if L1 = 2 then Continue;
      end;
    end;
    WriteLn('c52.14', ' E=', E, ' X=', X);
  end;
  WriteLn('c52.15', ' E=', E, ' X=', X);
  try
    for L2 := 3 downto 1 do begin
      try
        Result := Result + C52F0(N);
        raise Exception.Create('c52.16');
      except
        on E: Exception do begin
          WriteLn('c52.17 ', E.Message);
        end;
      end;
      WriteLn('c52.18', ' E=', E, ' X=', X);
      Result := Result + 6;
    end;
    WriteLn('c52.19', ' E=', E, ' X=', X);
    try
      try
        WriteLn('c52.20 ', Result);
        if E <> 1 then begin Result := 82; Exit; end;
        if N > 4 then raise Exception.Create('c52.21');
      except
        on E: Exception do begin
          WriteLn('c52.22 ', E.Message);
          if N > 0 then Exit;
          if X <> 0 then raise;
          raise;
        end;
      end;
      WriteLn('c52.23', ' E=', E, ' X=', X);
      try
        Exit;
        WriteLn('c52.24 ', E);
      finally
        WriteLn('c52.25', ' E=', E, ' X=', X);
        if Result = 0 then raise Exception.Create('c52.26');
        if C52F2(N - 1) > 3 then WriteLn('c52.27');
      end;
    except
      on E: Exception do begin
        WriteLn('c52.29 ', E.Message);
        WriteLn('c52.28 ', Result);
        if X < 2 then raise;
      end;
    end;
    WriteLn('c52.30', ' E=', E, ' X=', X);
  finally
    WriteLn('c52.31', ' E=', E, ' X=', X);
    WriteLn('c52.32 ', X);
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      if Result < 4 then raise Exception.Create('c52.33');
    end;
    WriteLn('c52.34', ' E=', E, ' X=', X);
  end;
end;
function C52F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if N <> 4 then begin Result := 20; Exit; end;
    try
      if X = 4 then raise Exception.Create('c52.35');
      try
        try
          WriteLn('c52.36 ', E);
          V := C52F1(N) + 3;
          WriteLn('c52.37 ', V);
          raise Exception.Create('c52.38');
        except
          on X: Exception do begin
            WriteLn('c52.40 ', X.Message);
            if N < 1 then raise Exception.Create('c52.39');
          end;
        end;
        WriteLn('c52.41', ' E=', E, ' X=', X);
        if E <> 3 then Exit;
      finally
        WriteLn('c52.42', ' E=', E, ' X=', X);
        W3 := 0;
        while W3 < 0 do begin
          W3 := W3 + 1;
          WriteLn('c52.43');
          Result := Result + 9;
        end;
        WriteLn('c52.44', ' E=', E, ' X=', X);
      end;
    finally
      WriteLn('c52.45', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        for L3 := 0 to 0 do begin
          Result := Result + C52F0(N);
          WriteLn('c52.46 ', L3);
        end;
        WriteLn('c52.47', ' E=', E, ' X=', X);
        W3 := 0;
        while W3 < 0 do begin
          W3 := W3 + 1;
          WriteLn('c52.48 ', X);
        end;
        WriteLn('c52.49', ' E=', E, ' X=', X);
      end;
      WriteLn('c52.50', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c52.51', ' E=', E, ' X=', X);
  end;
end;
procedure C52;
var V {:Integer};
begin
  WriteLn('case 52');
  E := 0; X := 0;
  try
    V := C52F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C52F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C52F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C53P0(N: Integer); forward;
procedure C53P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          WriteLn('c53.1 ', N);
          if W2 < 4 then Break;
        except
          WriteLn('c53.2');
          Break;
        end;
        WriteLn('c53.3', ' E=', E, ' X=', X);
      until W2 >= 3;
      WriteLn('c53.4', ' E=', E, ' X=', X);
      if W1 > 3 then Break;
    until W1 >= 2;
    WriteLn('c53.5', ' E=', E, ' X=', X);
    X := X + 7;
    try
      WriteLn('c53.6 ', E);
    finally
      WriteLn('c53.7', ' E=', E, ' X=', X);
      if N > 2 then raise Exception.Create('c53.8');
    end;
  finally
    WriteLn('c53.9', ' E=', E, ' X=', X);
  end;
end;
procedure C53;
var V {:Integer};
begin
  WriteLn('case 53');
  E := 0; X := 0;
  try
    C53P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C54F0(N: Integer): Integer; forward;
//fpc: procedure C54P1(N: Integer); forward;
//fpc: procedure C54P2(N: Integer); forward;
function C54F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      if X < 1 then Break;
    until W1 >= 1;
    WriteLn('c54.1', ' E=', E, ' X=', X);
    try
      for L2 := 2 downto 0 do begin
        try
          Result := Result + 6;
          raise Exception.Create('c54.2');
        except
          WriteLn('c54.3');
          if L2 > 1 then Continue;
        end;
        WriteLn('c54.4', ' E=', E, ' X=', X);
      end;
      WriteLn('c54.5', ' E=', E, ' X=', X);
      C54P2(N - 2);
    except
      on X: Exception do begin
        WriteLn('c54.7 ', X.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          if E <> 1 then Exit;
        until W2 >= 3;
        WriteLn('c54.6', ' E=', E);
        if E < 1 then raise;
      end;
    end;
    WriteLn('c54.8', ' E=', E, ' X=', X);
  finally
    WriteLn('c54.9', ' E=', E, ' X=', X);
  end;
end;
procedure C54P1(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c54.10 base'); Exit; end;
  for L1 := 1 to 1 do begin
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if N = 3 then Continue;
    end;
    WriteLn('c54.11', ' E=', E, ' X=', X);
    if N < 2 then raise Exception.Create('c54.12');
  end;
  WriteLn('c54.13', ' E=', E, ' X=', X);
  C54P2(N - 2);
  WriteLn('c54.14 ', E);
end;
procedure C54P2(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      for L3 := 0 downto 0 do begin
        if L3 > 0 then Break;
        if X <> 1 then Exit;
      end;
      WriteLn('c54.15', ' E=', E, ' X=', X);
      WriteLn('c54.16 ', N);
      raise Exception.Create('c54.17');
    except
      on X: Exception do begin
        WriteLn('c54.21 ', X.Message);
        try
          E := E + 4;
          if E <> 0 then Continue;
          raise Exception.Create('c54.18');
        except
          on X: Exception do begin
            WriteLn('c54.19 ', X.Message);
            if N = 3 then Continue;
            if W1 <> 3 then Break;
            Continue;
          end;
        end;
        WriteLn('c54.20', ' E=', E);
      end;
    end;
    WriteLn('c54.22', ' E=', E, ' X=', X);
    if X <> 3 then Exit;
  until W1 >= 3;
  WriteLn('c54.23', ' E=', E, ' X=', X);
  if X = 3 then Exit;
end;
procedure C54;
var V {:Integer};
begin
  WriteLn('case 54');
  E := 0; X := 0;
  try
    C54P2(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C54P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C54P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C55P0(N: Integer); forward;
procedure C55P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N = 0 then Exit;
    if N = 1 then raise Exception.Create('c55.1');
  except
    on E: Exception do begin
      WriteLn('c55.3 ', E.Message);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        if W2 = 2 then Exit;
      end;
      WriteLn('c55.2', ' X=', X);
      raise;
    end;
  end;
  WriteLn('c55.4', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if X < 2 then Continue;
        if X > 0 then Exit;
      until W3 >= 0;
      WriteLn('c55.5', ' E=', E, ' X=', X);
      if E > 4 then Exit;
    except
      on X: Exception do begin
        WriteLn('c55.8 ', X.Message);
        if N < 2 then Exit;
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          WriteLn('c55.6 ', E);
        end;
        WriteLn('c55.7', ' E=', E);
        Continue;
      end;
    end;
    WriteLn('c55.9', ' E=', E, ' X=', X);
  until W1 >= 2;
  WriteLn('c55.10', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      try
        if X > 4 then Break;
        raise Exception.Create('c55.11');
      except
        on X: Exception do begin
          WriteLn('c55.13 ', X.Message);
          E := E + 7;
          if N <> 3 then raise Exception.Create('c55.12');
        end;
      end;
      WriteLn('c55.14', ' E=', E, ' X=', X);
      raise Exception.Create('c55.15');
    except
      on X: Exception do begin
        WriteLn('c55.16 ', X.Message);
        if N = 2 then Exit;
        if E <> 2 then Continue;
      end;
    end;
    WriteLn('c55.17', ' E=', E, ' X=', X);
  end;
  WriteLn('c55.18', ' E=', E, ' X=', X);
end;
procedure C55;
var V {:Integer};
begin
  WriteLn('case 55');
  E := 0; X := 0;
  try
    C55P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C55P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C56P0(N: Integer); forward;
//fpc: function C56F1(N: Integer): Integer; forward;
//fpc: function C56F2(N: Integer): Integer; forward;
procedure C56P0(N {:Integer});
var L1 {:Integer};
begin
  try
    for L1 := 1 to 1 do begin
      if C56F2(N - 2) > 2 then WriteLn('c56.1');
    end;
    WriteLn('c56.2', ' E=', E, ' X=', X);
    Exit;
    if X > 2 then Exit;
  finally
    WriteLn('c56.3', ' E=', E, ' X=', X);
  end;
end;
function C56F1(N {:Integer}) {:Integer};
begin
  Result := 3;
  if E < 2 then begin Result := 52; Exit; end;
  E := E + 7;
end;
function C56F2(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  X := X + 2;
  C56P0(N - 1);
  E := E + 9;
end;
procedure C56;
var V {:Integer};
begin
  WriteLn('case 56');
  E := 0; X := 0;
  try
    C56P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C57P0(N: Integer); forward;
//fpc: function C57F1(N: Integer): Integer; forward;
procedure C57P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      X := X + 3;
      WriteLn('c57.1 ', N);
    except
      on X: Exception do begin
        WriteLn('c57.2 ', X.Message);
        if W1 < 1 then Exit;
      end;
    end;
    WriteLn('c57.3', ' E=', E, ' X=', X);
    for L2 := 2 downto 0 do begin
      if E > 1 then Break;
      if L2 <> 1 then Break;
    end;
    WriteLn('c57.4', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c57.5', ' E=', E, ' X=', X);
  for L1 := 0 to 3 do begin
    X := X + 3;
  end;
  WriteLn('c57.6', ' E=', E, ' X=', X);
end;
function C57F1(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    WriteLn('c57.7');
    if X < 4 then Exit;
    if Result > 3 then raise Exception.Create('c57.8');
  finally
    WriteLn('c57.9', ' E=', E, ' X=', X);
  end;
end;
procedure C57;
var V {:Integer};
begin
  WriteLn('case 57');
  E := 0; X := 0;
  try
    C57P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C57P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C57F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C58P0(N: Integer); forward;
procedure C58P0(N {:Integer});
begin
  E := E + 8;
  WriteLn('c58.1 ', N);
end;
procedure C58;
var V {:Integer};
begin
  WriteLn('case 58');
  E := 0; X := 0;
  try
    C58P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C58P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C59F0(N: Integer): Integer; forward;
//fpc: procedure C59P1(N: Integer); forward;
function C59F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 4;
  try
    for L1 := 3 downto 1 do begin
      try
        WriteLn('c59.1 ', E);
        if Result < 0 then raise Exception.Create('c59.2');
      except
        on X: Exception do begin
          WriteLn('c59.3 ', X.Message);
          Continue;
        end;
      end;
      WriteLn('c59.4', ' E=', E, ' X=', X);
    end;
    WriteLn('c59.5', ' E=', E, ' X=', X);
    WriteLn('c59.6 ', N);
    for L1 := 0 downto 1 do begin
      try
        try
          E := E + 5;
          if Result < 0 then begin Result := 57; Exit; end;
        finally
          WriteLn('c59.7', ' E=', E, ' X=', X);
          WriteLn('c59.8');
          X := X + 9;
        end;
      except
        on E: Exception do begin
          WriteLn('c59.9 ', E.Message);
          raise;
        end;
      end;
      WriteLn('c59.10', ' E=', E, ' X=', X);
    end;
    WriteLn('c59.11', ' E=', E, ' X=', X);
  finally
    WriteLn('c59.12', ' E=', E, ' X=', X);
  end;
end;
procedure C59P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  try
    Exit;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        for L3 := 1 to 3 do begin
          E := E + 4;
          if L3 > 0 then raise Exception.Create('c59.13');
        end;
        WriteLn('c59.14', ' E=', E, ' X=', X);
        if N > 4 then raise Exception.Create('c59.15');
      except
        on X: Exception do begin
          WriteLn('c59.16 ', X.Message);
          if E = 2 then Continue;
          if N <> 1 then Continue;
        end;
      end;
      WriteLn('c59.17', ' E=', E, ' X=', X);
      try
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          if W1 > 1 then Exit;
        end;
        WriteLn('c59.18', ' E=', E, ' X=', X);
        raise Exception.Create('c59.19');
      except
        on X: Exception do begin
          WriteLn('c59.21 ', X.Message);
          WriteLn('c59.20 ', E);
          Exit;
        end;
      end;
      WriteLn('c59.22', ' E=', E, ' X=', X);
    until W1 >= 2;
    WriteLn('c59.23', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        for L3 := 0 to 3 do begin
          if X = 0 then Exit;
          if X = 3 then raise Exception.Create('c59.24');
        end;
        WriteLn('c59.25', ' E=', E, ' X=', X);
        for L3 := 2 downto 0 do begin
          if W1 <> 2 then Exit;
        end;
        WriteLn('c59.26', ' E=', E, ' X=', X);
        raise Exception.Create('c59.27');
      except
        WriteLn('c59.30');
        for L3 := 0 to 0 do begin
          if E > 1 then Continue;
        end;
        WriteLn('c59.28', ' E=', E);
        V := 1 * C59F0(N);
        WriteLn('c59.29 ', V);
        Continue;
      end;
      WriteLn('c59.31', ' E=', E, ' X=', X);
      for L2 := 0 to 0 do begin
        try
          V := 3 * C59F0(N);
          WriteLn('c59.32 ', V);
          WriteLn('c59.33 ', E);
          raise Exception.Create('c59.34');
        except
          WriteLn('c59.35');
          if N <> 2 then Continue;
          if X < 1 then Exit;
          Exit;
        end;
        WriteLn('c59.36', ' E=', E, ' X=', X);
      end;
      WriteLn('c59.37', ' E=', E, ' X=', X);
    until W1 >= 0;
    WriteLn('c59.38', ' E=', E, ' X=', X);
  finally
    WriteLn('c59.39', ' E=', E, ' X=', X);
  end;
end;
procedure C59;
var V {:Integer};
begin
  WriteLn('case 59');
  E := 0; X := 0;
  try
    V := C59F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C59F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C60P0(N: Integer); forward;
procedure C60P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c60.1 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    C60P0(N - 1);
  until W1 >= 2;
  WriteLn('c60.2', ' E=', E, ' X=', X);
  if X < 0 then Exit;
end;
procedure C60;
var V {:Integer};
begin
  WriteLn('case 60');
  E := 0; X := 0;
  try
    C60P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C61P0(N: Integer); forward;
procedure C61P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c61.1 base'); Exit; end;
  try
    if E < 4 then Exit;
    try
      C61P0(N - 1);
      if N < 3 then raise Exception.Create('c61.2');
    except
      on X: Exception do begin
        WriteLn('c61.4 ', X.Message);
        WriteLn('c61.3 ', E);
        if N > 3 then Exit;
      end;
    end;
    WriteLn('c61.5', ' E=', E, ' X=', X);
    for L1 := 0 downto 0 do begin
      C61P0(N - 1);
    end;
    WriteLn('c61.6', ' E=', E, ' X=', X);
  finally
    WriteLn('c61.7', ' E=', E, ' X=', X);
  end;
end;
procedure C61;
var V {:Integer};
begin
  WriteLn('case 61');
  E := 0; X := 0;
  try
    C61P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C61P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C62P0(N: Integer); forward;
procedure C62P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if E > 2 then Continue;
    until W2 >= 3;
    WriteLn('c62.1', ' E=', E, ' X=', X);
    X := X + 9;
  except
    on X: Exception do begin
      WriteLn('c62.4 ', X.Message);
      WriteLn('c62.2 ', N);
      if N = 4 then raise Exception.Create('c62.3');
    end;
  end;
  WriteLn('c62.5', ' E=', E, ' X=', X);
  if E > 0 then raise Exception.Create('c62.6');
end;
procedure C62;
var V {:Integer};
begin
  WriteLn('case 62');
  E := 0; X := 0;
  try
    C62P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C63F0(N: Integer): Integer; forward;
//fpc: function C63F1(N: Integer): Integer; forward;
function C63F0(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  try
    if E = 4 then Exit;
    if X = 4 then raise Exception.Create('c63.1');
    try
      try
        if X > 1 then begin Result := 83; Exit; end;
      finally
        WriteLn('c63.2', ' E=', E, ' X=', X);
      end;
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        try
          X := X + 5;
        except
          on X: Exception do begin
            WriteLn('c63.3 ', X.Message);
            Break;
          end;
        end;
        WriteLn('c63.4', ' E=', E, ' X=', X);
      end;
      WriteLn('c63.5', ' E=', E, ' X=', X);
    finally
      WriteLn('c63.6', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c63.7', ' E=', E, ' X=', X);
  end;
end;
function C63F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        if N < 4 then Continue;
        raise Exception.Create('c63.8');
      except
        on X: Exception do begin
          WriteLn('c63.10 ', X.Message);
          if Result <> 1 then raise Exception.Create('c63.9');
        end;
      end;
      WriteLn('c63.11', ' E=', E, ' X=', X);
    end;
    WriteLn('c63.12', ' E=', E, ' X=', X);
  finally
    WriteLn('c63.13', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      C63F0(N);
    end;
    WriteLn('c63.14', ' E=', E, ' X=', X);
    try
      if C63F0(N) > 4 then WriteLn('c63.15');
      for L3 := 1 to 0 do begin
        E := E + 6;
        X := X + 4;
      end;
      WriteLn('c63.16', ' E=', E, ' X=', X);
    finally
      WriteLn('c63.17', ' E=', E, ' X=', X);
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 = 2 then Break;
    if N < 2 then Exit;
  until W1 >= 3;
  WriteLn('c63.18', ' E=', E, ' X=', X);
end;
procedure C63;
var V {:Integer};
begin
  WriteLn('case 63');
  E := 0; X := 0;
  try
    V := C63F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C63F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C64P0(N: Integer); forward;
procedure C64P0(N {:Integer});
begin
  try
    WriteLn('c64.1');
    if X < 3 then Exit;
  finally
    WriteLn('c64.2', ' E=', E, ' X=', X);
  end;
end;
procedure C64;
var V {:Integer};
begin
  WriteLn('case 64');
  E := 0; X := 0;
  try
    C64P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C64P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C65P0(N: Integer); forward;
procedure C65P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c65.1 base'); Exit; end;
  try
    if E = 3 then raise Exception.Create('c65.2');
    for L2 := 1 to 0 do begin
      try
        X := X + 5;
        if N = 0 then Break;
        raise Exception.Create('c65.3');
      except
        on X: Exception do begin
          WriteLn('c65.4 ', X.Message);
          raise;
        end;
      end;
      WriteLn('c65.5', ' E=', E, ' X=', X);
      X := X + 5;
    end;
    WriteLn('c65.6', ' E=', E, ' X=', X);
  except
    WriteLn('c65.7');
  end;
  WriteLn('c65.8', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if E <> 1 then Exit;
      raise Exception.Create('c65.9');
    except
      on X: Exception do begin
        WriteLn('c65.10 ', X.Message);
        if E = 4 then Break;
      end;
    end;
    WriteLn('c65.11', ' E=', E, ' X=', X);
    C65P0(N - 2);
  end;
  WriteLn('c65.12', ' E=', E, ' X=', X);
  C65P0(N - 2);
end;
procedure C65;
var V {:Integer};
begin
  WriteLn('case 65');
  E := 0; X := 0;
  try
    C65P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C65P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C66F0(N: Integer): Integer; forward;
function C66F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 4;
  WriteLn('c66.1 ', N);
  for L1 := 0 to 1 do begin
    try
      try
        X := X + 9;
        if N <> 1 then Continue;
        if N < 4 then raise Exception.Create('c66.2');
      except
        on E: Exception do begin
          WriteLn('c66.3 ', E.Message);
          Continue;
        end;
      end;
      WriteLn('c66.4', ' E=', E, ' X=', X);
      raise Exception.Create('c66.5');
    except
      on E: Exception do begin
        WriteLn('c66.6 ', E.Message);
        if N = 1 then Exit;
        if N < 4 then Break;
        if X <> 0 then Break;
      end;
    end;
    WriteLn('c66.7', ' E=', E, ' X=', X);
  end;
  WriteLn('c66.8', ' E=', E, ' X=', X);
end;
procedure C66;
var V {:Integer};
begin
  WriteLn('case 66');
  E := 0; X := 0;
  try
    V := C66F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C67F0(N: Integer): Integer; forward;
function C67F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        if W2 < 2 then raise Exception.Create('c67.1');
        Result := Result + C67F0(N - 2);
        raise Exception.Create('c67.2');
      except
        WriteLn('c67.4');
        V := C67F0(N - 1) + 0;
        WriteLn('c67.3 ', V);
        if Result <> 3 then raise;
        Continue;
      end;
      WriteLn('c67.5', ' E=', E, ' X=', X);
      for L3 := 0 to 3 do begin
        if Result < 2 then Continue;
      end;
      WriteLn('c67.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c67.7', ' E=', E, ' X=', X);
  end;
  WriteLn('c67.8', ' E=', E, ' X=', X);
  if Result <> 0 then begin Result := 19; Exit; end;
  for L1 := 1 to 3 do begin
    if L1 <> 3 then Exit;
  end;
  WriteLn('c67.9', ' E=', E, ' X=', X);
end;
procedure C67;
var V {:Integer};
begin
  WriteLn('case 67');
  E := 0; X := 0;
  try
    V := C67F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C67F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C67F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C68P0(N: Integer); forward;
//fpc: function C68F1(N: Integer): Integer; forward;
procedure C68P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c68.1 base'); Exit; end;
  if C68F1(N - 2) > 0 then WriteLn('c68.2');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    X := X + 5;
  until W1 >= 3;
  WriteLn('c68.3', ' E=', E, ' X=', X);
end;
function C68F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    C68P0(N);
    try
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        V := C68F1(N - 2) + 1;
        WriteLn('c68.4 ', V);
        WriteLn('c68.5');
      end;
      WriteLn('c68.6', ' E=', E, ' X=', X);
      raise Exception.Create('c68.7');
    except
      on X: Exception do begin
        WriteLn('c68.12 ', X.Message);
        for L2 := 0 to 0 do begin
          try
            E := E + 9;
            if L2 > 3 then Exit;
          finally
            WriteLn('c68.8', ' E=', E);
            WriteLn('c68.9');
          end;
        end;
        WriteLn('c68.10', ' E=', E);
        WriteLn('c68.11 ', N);
        if E <> 2 then Exit;
      end;
    end;
    WriteLn('c68.13', ' E=', E, ' X=', X);
  finally
    WriteLn('c68.14', ' E=', E, ' X=', X);
  end;
end;
procedure C68;
var V {:Integer};
begin
  WriteLn('case 68');
  E := 0; X := 0;
  try
    V := C68F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C68P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C69P0(N: Integer); forward;
procedure C69P0(N {:Integer});
var L2 {:Integer};
begin
  if X = 4 then Exit;
  X := X + 1;
  try
    for L2 := 0 downto 1 do begin
      try
        WriteLn('c69.1 ', E);
        raise Exception.Create('c69.2');
      except
        on X: Exception do begin
          WriteLn('c69.4 ', X.Message);
          WriteLn('c69.3 ', N);
          if E < 3 then Continue;
          Continue;
        end;
      end;
      WriteLn('c69.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c69.6', ' E=', E, ' X=', X);
    X := X + 5;
  except
    on E: Exception do begin
      WriteLn('c69.8 ', E.Message);
      WriteLn('c69.7 ', X);
      X := X + 7;
      raise;
    end;
  end;
  WriteLn('c69.9', ' E=', E, ' X=', X);
end;
procedure C69;
var V {:Integer};
begin
  WriteLn('case 69');
  E := 0; X := 0;
  try
    C69P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C70F0(N: Integer): Integer; forward;
//fpc: function C70F1(N: Integer): Integer; forward;
function C70F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      X := X + 8;
    end;
    WriteLn('c70.1', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          Result := Result + 6;
          if X <> 1 then raise Exception.Create('c70.2');
        except
          on X: Exception do begin
            WriteLn('c70.3 ', X.Message);
          end;
        end;
        WriteLn('c70.4', ' E=', E, ' X=', X);
        E := E + 2;
      until W2 >= 2;
      WriteLn('c70.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c70.6', ' E=', E, ' X=', X);
    if X > 0 then Exit;
  finally
    WriteLn('c70.7', ' E=', E, ' X=', X);
  end;
end;
function C70F1(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      Result := Result + 3;
    finally
      WriteLn('c70.8', ' E=', E, ' X=', X);
    end;
    E := E + 1;
    try
      W2 := 0;
      while W2 < 3 do begin
        W2 := W2 + 1;
        if X < 2 then Continue;
      end;
      WriteLn('c70.9', ' E=', E, ' X=', X);
    finally
      WriteLn('c70.10', ' E=', E, ' X=', X);
      X := X + 7;
      WriteLn('c70.11 ', E);
    end;
  finally
    WriteLn('c70.12', ' E=', E, ' X=', X);
  end;
end;
procedure C70;
var V {:Integer};
begin
  WriteLn('case 70');
  E := 0; X := 0;
  try
    V := C70F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C70F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C70F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C71F0(N: Integer): Integer; forward;
//fpc: function C71F1(N: Integer): Integer; forward;
function C71F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    for L2 := 1 downto 1 do begin
      E := E + 5;
    end;
    WriteLn('c71.1', ' E=', E, ' X=', X);
    if E <> 1 then raise Exception.Create('c71.2');
  except
    on X: Exception do begin
      WriteLn('c71.3 ', X.Message);
      E := E + 8;
      if Result = 3 then raise;
    end;
  end;
  WriteLn('c71.4', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if E > 3 then Continue;
  until W1 >= 1;
  WriteLn('c71.5', ' E=', E, ' X=', X);
end;
function C71F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if Result > 1 then raise Exception.Create('c71.6');
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        try
          if Result <> 4 then Continue;
        finally
          WriteLn('c71.7', ' E=', E, ' X=', X);
          Result := Result + 7;
        end;
      finally
        WriteLn('c71.8', ' E=', E, ' X=', X);
        try
          C71F0(N);
          WriteLn('c71.9 ', N);
          raise Exception.Create('c71.10');
        except
          on E: Exception do begin
            WriteLn('c71.11 ', E.Message);
            raise;
          end;
        end;
        WriteLn('c71.12', ' E=', E, ' X=', X);
      end;
    until W1 >= 1;
    WriteLn('c71.13', ' E=', E, ' X=', X);
    C71F0(N);
  finally
    WriteLn('c71.14', ' E=', E, ' X=', X);
  end;
end;
procedure C71;
var V {:Integer};
begin
  WriteLn('case 71');
  E := 0; X := 0;
  try
    V := C71F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C71F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C72F0(N: Integer): Integer; forward;
//fpc: function C72F1(N: Integer): Integer; forward;
function C72F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    if Result > 3 then Exit;
  finally
    WriteLn('c72.1', ' E=', E, ' X=', X);
    try
      try
        C72F0(N - 1);
      finally
        WriteLn('c72.2', ' E=', E, ' X=', X);
      end;
      if Result > 1 then raise Exception.Create('c72.3');
      if Result <> 0 then raise Exception.Create('c72.4');
    except
      on X: Exception do begin
        WriteLn('c72.6 ', X.Message);
        raise Exception.Create('c72.5');
      end;
    end;
    WriteLn('c72.7', ' E=', E, ' X=', X);
  end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    E := E + 1;
  end;
  WriteLn('c72.8', ' E=', E, ' X=', X);
end;
function C72F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  Result := Result + 2;
  for L1 := 0 to 0 do begin
    try
      try
        if E <> 4 then begin Result := 36; Exit; end;
        Result := Result + 9;
      finally
        WriteLn('c72.9', ' E=', E, ' X=', X);
        Result := Result + C72F0(N - 1);
      end;
      if N <> 1 then raise Exception.Create('c72.10');
    except
      on E: Exception do begin
        WriteLn('c72.14 ', E.Message);
        try
          if L1 > 1 then Exit;
          X := X + 7;
        finally
          WriteLn('c72.11', ' X=', X);
          WriteLn('c72.12');
          WriteLn('c72.13 ', X);
        end;
        if L1 = 2 then Break;
      end;
    end;
    WriteLn('c72.15', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      Result := Result + 3;
    until W2 >= 0;
    WriteLn('c72.16', ' E=', E, ' X=', X);
  end;
  WriteLn('c72.17', ' E=', E, ' X=', X);
  for L1 := 2 downto 0 do begin
    try
      if E <> 4 then Continue;
      for L3 := 0 to 3 do begin
        X := X + 8;
        WriteLn('c72.18 ', N);
      end;
      WriteLn('c72.19', ' E=', E, ' X=', X);
      if E < 4 then raise Exception.Create('c72.20');
    except
      on E: Exception do begin
        WriteLn('c72.21 ', E.Message);
        if L1 = 4 then Continue;
        Break;
      end;
    end;
    WriteLn('c72.22', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      for L3 := 0 downto 1 do begin
        Exit;
        if E = 2 then Break;
      end;
      WriteLn('c72.23', ' E=', E, ' X=', X);
      E := E + 6;
    end;
    WriteLn('c72.24', ' E=', E, ' X=', X);
  end;
  WriteLn('c72.25', ' E=', E, ' X=', X);
end;
procedure C72;
var V {:Integer};
begin
  WriteLn('case 72');
  E := 0; X := 0;
  try
    V := C72F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C72F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C72F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C73P0(N: Integer); forward;
//fpc: procedure C73P1(N: Integer); forward;
//fpc: function C73F2(N: Integer): Integer; forward;
procedure C73P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c73.1 ', E);
  for L1 := 0 downto 1 do begin
    try
      if X < 4 then Exit;
      if E > 3 then Exit;
    finally
      WriteLn('c73.2', ' E=', E, ' X=', X);
      for L3 := 0 downto 0 do begin
        WriteLn('c73.3 ', L1);
        C73F2(N - 1);
      end;
      WriteLn('c73.4', ' E=', E, ' X=', X);
      if E <> 1 then raise Exception.Create('c73.5');
    end;
    E := E + 6;
  end;
  WriteLn('c73.6', ' E=', E, ' X=', X);
end;
procedure C73P1(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c73.7 base'); Exit; end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    if W1 > 1 then Exit;
  end;
  WriteLn('c73.8', ' E=', E, ' X=', X);
  for L1 := 1 to 0 do begin
    try
      for L3 := 0 to 1 do begin
        C73P0(N);
      end;
      WriteLn('c73.9', ' E=', E, ' X=', X);
      if L1 > 0 then raise Exception.Create('c73.10');
    except
      on E: Exception do begin
        WriteLn('c73.13 ', E.Message);
        try
          X := X + 8;
        finally
          WriteLn('c73.11', ' X=', X);
          X := X + 9;
          WriteLn('c73.12 ', X);
        end;
        Exit;
      end;
    end;
    WriteLn('c73.14', ' E=', E, ' X=', X);
  end;
  WriteLn('c73.15', ' E=', E, ' X=', X);
end;
function C73F2(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    E := E + 2;
    X := X + 3;
  finally
    WriteLn('c73.16', ' E=', E, ' X=', X);
  end;
end;
procedure C73;
var V {:Integer};
begin
  WriteLn('case 73');
  E := 0; X := 0;
  try
    C73P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C74F0(N: Integer): Integer; forward;
function C74F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W2 > 0 then Continue;
        WriteLn('c74.1 ', W2);
        if Result < 4 then raise Exception.Create('c74.2');
      except
        on X: Exception do begin
          WriteLn('c74.3 ', X.Message);
          Result := Result + 4;
          C74F0(N - 2);
          Continue;
        end;
      end;
      WriteLn('c74.4', ' E=', E, ' X=', X);
      X := X + 4;
    until W2 >= 2;
    WriteLn('c74.5', ' E=', E, ' X=', X);
    C74F0(N - 1);
  until W1 >= 1;
  WriteLn('c74.6', ' E=', E, ' X=', X);
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        X := X + 2;
        raise Exception.Create('c74.7');
      except
        on E: Exception do begin
          WriteLn('c74.8 ', E.Message);
          X := X + 3;
          if Result = 3 then begin Result := 61; Exit; end;
          if W2 > 3 then Break;
        end;
      end;
      WriteLn('c74.9', ' E=', E, ' X=', X);
      if W2 < 4 then Continue;
    until W2 >= 1;
    WriteLn('c74.10', ' E=', E, ' X=', X);
    raise Exception.Create('c74.11');
  except
    on X: Exception do begin
      WriteLn('c74.12 ', X.Message);
      Result := Result + 6;
    end;
  end;
  WriteLn('c74.13', ' E=', E, ' X=', X);
  X := X + 1;
end;
procedure C74;
var V {:Integer};
begin
  WriteLn('case 74');
  E := 0; X := 0;
  try
    V := C74F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C75P0(N: Integer); forward;
procedure C75P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c75.1 base'); Exit; end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      if W1 <> 0 then Continue;
      if X = 1 then Continue;
      raise Exception.Create('c75.2');
    except
      on X: Exception do begin
        WriteLn('c75.4 ', X.Message);
        raise Exception.Create('c75.3');
      end;
    end;
    WriteLn('c75.5', ' E=', E, ' X=', X);
  end;
  WriteLn('c75.6', ' E=', E, ' X=', X);
  if E < 2 then Exit;
end;
procedure C75;
var V {:Integer};
begin
  WriteLn('case 75');
  E := 0; X := 0;
  try
    C75P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C75P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C75P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C76F0(N: Integer): Integer; forward;
//fpc: function C76F1(N: Integer): Integer; forward;
//fpc: procedure C76P2(N: Integer); forward;
function C76F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    try
      try
        if C76F1(N - 1) > 3 then WriteLn('c76.1');
        if N < 2 then raise Exception.Create('c76.2');
        if X < 3 then raise Exception.Create('c76.3');
      except
        on E: Exception do begin
          WriteLn('c76.4 ', E.Message);
          if Result > 2 then Exit;
        end;
      end;
      WriteLn('c76.5', ' E=', E, ' X=', X);
    finally
      WriteLn('c76.6', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c76.7', ' E=', E, ' X=', X);
    try
      WriteLn('c76.8 ', E);
    finally
      WriteLn('c76.9', ' E=', E, ' X=', X);
      V := C76F0(N - 1) + 0;
      WriteLn('c76.10 ', V);
    end;
  end;
  WriteLn('c76.11 ', X);
end;
function C76F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if Result <> 1 then raise Exception.Create('c76.12');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N = 2 then Continue;
  until W1 >= 2;
  WriteLn('c76.13', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      WriteLn('c76.14 ', E);
      for L3 := 1 to 0 do begin
        C76P2(N - 1);
        C76P2(N - 1);
      end;
      WriteLn('c76.15', ' E=', E, ' X=', X);
    except
      on E: Exception do begin
        WriteLn('c76.16 ', E.Message);
        if W1 > 1 then begin Result := 93; Exit; end;
        X := X + 4;
        if X < 4 then Continue;
      end;
    end;
    WriteLn('c76.17', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c76.18', ' E=', E, ' X=', X);
end;
procedure C76P2(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c76.19 base'); Exit; end;
  X := X + 6;
  for L1 := 3 downto 1 do begin
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      for L3 := 0 to 1 do begin
        E := E + 9;
      end;
      WriteLn('c76.20', ' E=', E, ' X=', X);
    end;
    WriteLn('c76.21', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if L1 > 2 then Break;
    until W2 >= 2;
    WriteLn('c76.22', ' E=', E, ' X=', X);
  end;
  WriteLn('c76.23', ' E=', E, ' X=', X);
  C76P2(N - 1);
end;
procedure C76;
var V {:Integer};
begin
  WriteLn('case 76');
  E := 0; X := 0;
  try
    C76P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C76F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C76F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C77P0(N: Integer); forward;
//fpc: function C77F1(N: Integer): Integer; forward;
//fpc: procedure C77P2(N: Integer); forward;
procedure C77P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c77.1 base'); Exit; end;
  C77P0(N - 1);
  C77P0(N - 1);
end;
function C77F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  E := E + 5;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if X > 2 then Continue;
  end;
  WriteLn('c77.2', ' E=', E, ' X=', X);
  if N < 4 then Exit;
end;
procedure C77P2(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c77.3 base'); Exit; end;
  try
    if C77F1(N) > 2 then WriteLn('c77.4');
  finally
    WriteLn('c77.5', ' E=', E, ' X=', X);
    for L2 := 0 to 0 do begin
      try
        C77P2(N - 1);
        E := E + 1;
        raise Exception.Create('c77.6');
      except
        WriteLn('c77.7');
        X := X + 6;
        X := X + 1;
        Continue;
      end;
      WriteLn('c77.8', ' E=', E, ' X=', X);
    end;
    WriteLn('c77.9', ' E=', E, ' X=', X);
  end;
  for L1 := 1 to 3 do begin
    E := E + 6;
  end;
  WriteLn('c77.10', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      WriteLn('c77.11 ', N);
    except
      on X: Exception do begin
        WriteLn('c77.14 ', X.Message);
        WriteLn('c77.12');
        if N = 1 then raise Exception.Create('c77.13');
      end;
    end;
    WriteLn('c77.15', ' E=', E, ' X=', X);
  end;
  WriteLn('c77.16', ' E=', E, ' X=', X);
end;
procedure C77;
var V {:Integer};
begin
  WriteLn('case 77');
  E := 0; X := 0;
  try
    C77P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C77P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C77F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C78F0(N: Integer): Integer; forward;
function C78F0(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    WriteLn('c78.1 ', N);
    try
      Result := Result + 4;
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        if C78F0(N - 1) > 4 then WriteLn('c78.2');
      end;
      WriteLn('c78.3', ' E=', E, ' X=', X);
    except
      on E: Exception do begin
        WriteLn('c78.4 ', E.Message);
      end;
    end;
    WriteLn('c78.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c78.6', ' E=', E, ' X=', X);
  end;
end;
procedure C78;
var V {:Integer};
begin
  WriteLn('case 78');
  E := 0; X := 0;
  try
    V := C78F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C79P0(N: Integer); forward;
//fpc: function C79F1(N: Integer): Integer; forward;
procedure C79P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if N <> 3 then Exit;
  try
    if E = 4 then Exit;
  finally
    WriteLn('c79.1', ' E=', E, ' X=', X);
    try
      if X <> 3 then raise Exception.Create('c79.2');
    finally
      WriteLn('c79.3', ' E=', E, ' X=', X);
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c79.4 ', E);
        E := E + 5;
        if X > 4 then raise Exception.Create('c79.5');
      except
        on X: Exception do begin
          WriteLn('c79.6 ', X.Message);
          raise;
        end;
      end;
      WriteLn('c79.7', ' E=', E, ' X=', X);
      try
        C79P0(N - 1);
        if C79F1(N - 2) > 1 then WriteLn('c79.8');
      finally
        WriteLn('c79.9', ' E=', E, ' X=', X);
      end;
    until W2 >= 3;
    WriteLn('c79.10', ' E=', E, ' X=', X);
  end;
  if E <> 4 then Exit;
end;
function C79F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      C79P0(N);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          Result := Result + 9;
          if W1 < 1 then Exit;
          if N < 3 then raise Exception.Create('c79.11');
        except
          on X: Exception do begin
            WriteLn('c79.12 ', X.Message);
            if W1 > 2 then begin Result := 33; Exit; end;
            if N = 0 then Exit;
            Continue;
          end;
        end;
        WriteLn('c79.13', ' E=', E, ' X=', X);
      until W2 >= 2;
      WriteLn('c79.14', ' E=', E, ' X=', X);
    end;
    WriteLn('c79.15', ' E=', E, ' X=', X);
    Result := Result + 9;
  finally
    WriteLn('c79.16', ' E=', E, ' X=', X);
  end;
end;
procedure C79;
var V {:Integer};
begin
  WriteLn('case 79');
  E := 0; X := 0;
  try
    C79P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C79F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C80P0(N: Integer); forward;
procedure C80P0(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
begin
  for L1 := 3 downto 0 do begin
    WriteLn('c80.1');
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      X := X + 6;
    end;
    WriteLn('c80.2', ' E=', E, ' X=', X);
  end;
  WriteLn('c80.3', ' E=', E, ' X=', X);
  if E <> 4 then Exit;
  X := X + 1;
end;
procedure C80;
var V {:Integer};
begin
  WriteLn('case 80');
  E := 0; X := 0;
  try
    C80P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C80P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C81P0(N: Integer); forward;
procedure C81P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    C81P0(N - 1);
    C81P0(N - 2);
    X := X + 2;
  finally
    WriteLn('c81.1', ' E=', E, ' X=', X);
  end;
end;
procedure C81;
var V {:Integer};
begin
  WriteLn('case 81');
  E := 0; X := 0;
  try
    C81P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C82P0(N: Integer); forward;
procedure C82P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N > 2 then Exit;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        try
          if N <> 0 then Continue;
        finally
          WriteLn('c82.1', ' E=', E, ' X=', X);
          X := X + 3;
          C82P0(N - 1);
        end;
        raise Exception.Create('c82.2');
      except
        WriteLn('c82.3');
        if X > 2 then Break;
      end;
      WriteLn('c82.4', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c82.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c82.6', ' E=', E, ' X=', X);
  end;
end;
procedure C82;
var V {:Integer};
begin
  WriteLn('case 82');
  E := 0; X := 0;
  try
    C82P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C83P0(N: Integer); forward;
//fpc: procedure C83P1(N: Integer); forward;
//fpc: procedure C83P2(N: Integer); forward;
procedure C83P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    if N > 0 then Exit;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        W3 := 0;
        while W3 < 0 do begin
          W3 := W3 + 1;
          if W3 <> 3 then Exit;
        end;
        WriteLn('c83.1', ' E=', E, ' X=', X);
      until W2 >= 2;
      WriteLn('c83.2', ' E=', E, ' X=', X);
      try
        if E = 3 then Exit;
        try
          E := E + 4;
        finally
          WriteLn('c83.3', ' E=', E, ' X=', X);
        end;
      finally
        WriteLn('c83.4', ' E=', E, ' X=', X);
        try
          X := X + 6;
          raise Exception.Create('c83.5');
        except
          on E: Exception do begin
            WriteLn('c83.7 ', E.Message);
            C83P1(N - 1);
            if W1 < 1 then raise Exception.Create('c83.6');
          end;
        end;
        WriteLn('c83.8', ' E=', E, ' X=', X);
        for L3 := 2 downto 1 do begin
          if X < 1 then Break;
        end;
        WriteLn('c83.9', ' E=', E, ' X=', X);
      end;
    until W1 >= 3;
    WriteLn('c83.10', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      try
        if X > 3 then Break;
        Exit;
      finally
        WriteLn('c83.11', ' E=', E, ' X=', X);
        C83P1(N - 2);
        for L3 := 1 to 2 do begin
          WriteLn('c83.12 ', L3);
          if N <> 3 then raise Exception.Create('c83.13');
        end;
        WriteLn('c83.14', ' E=', E, ' X=', X);
      end;
      if X > 1 then Break;
    end;
    WriteLn('c83.15', ' E=', E, ' X=', X);
  finally
    WriteLn('c83.16', ' E=', E, ' X=', X);
  end;
end;
procedure C83P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      try
        E := E + 2;
        try
          if E > 4 then Exit;
          raise Exception.Create('c83.17');
        except
          on X: Exception do begin
            WriteLn('c83.18 ', X.Message);
            Break;
          end;
        end;
        WriteLn('c83.19', ' E=', E, ' X=', X);
        raise Exception.Create('c83.20');
      except
        on E: Exception do begin
          WriteLn('c83.21 ', E.Message);
          if W1 < 0 then Continue;
        end;
      end;
      WriteLn('c83.22', ' E=', E, ' X=', X);
    end;
    WriteLn('c83.23', ' E=', E, ' X=', X);
    for L1 := 2 downto 1 do begin
      WriteLn('c83.24');
      if E = 1 then raise Exception.Create('c83.25');
    end;
    WriteLn('c83.26', ' E=', E, ' X=', X);
    for L1 := 1 downto 1 do begin
      W2 := 0;
      repeat
        W2 := W2 + 1;
        C83P0(N - 1);
      until W2 >= 3;
      WriteLn('c83.27', ' E=', E, ' X=', X);
      if L1 > 1 then Exit;
    end;
    WriteLn('c83.28', ' E=', E, ' X=', X);
  finally
    WriteLn('c83.29', ' E=', E, ' X=', X);
  end;
end;
procedure C83P2(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        E := E + 4;
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          if W2 < 1 then Continue;
        end;
        WriteLn('c83.30', ' E=', E, ' X=', X);
      until W2 >= 2;
      WriteLn('c83.31', ' E=', E, ' X=', X);
      if N > 2 then raise Exception.Create('c83.32');
    until W1 >= 0;
    WriteLn('c83.33', ' E=', E, ' X=', X);
    WriteLn('c83.34 ', X);
    C83P1(N);
  finally
    WriteLn('c83.35', ' E=', E, ' X=', X);
  end;
end;
procedure C83;
var V {:Integer};
begin
  WriteLn('case 83');
  E := 0; X := 0;
  try
    C83P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C84F0(N: Integer): Integer; forward;
//fpc: function C84F1(N: Integer): Integer; forward;
function C84F0(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  Result := Result + 9;
  try
    if N < 1 then Exit;
    raise Exception.Create('c84.1');
  except
    on E: Exception do begin
      WriteLn('c84.4 ', E.Message);
      if C84F0(N - 2) > 3 then WriteLn('c84.2');
      if C84F0(N - 2) > 0 then WriteLn('c84.3');
      if N < 2 then Exit;
    end;
  end;
  WriteLn('c84.5', ' E=', E, ' X=', X);
  try
    X := X + 4;
    raise Exception.Create('c84.6');
  except
    WriteLn('c84.7');
    Result := Result + 7;
    if Result > 0 then Exit;
  end;
  WriteLn('c84.8', ' E=', E, ' X=', X);
end;
function C84F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    Exit;
  end;
  WriteLn('c84.9', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    E := E + 6;
  until W1 >= 2;
  WriteLn('c84.10', ' E=', E, ' X=', X);
  Result := Result + 5;
end;
procedure C84;
var V {:Integer};
begin
  WriteLn('case 84');
  E := 0; X := 0;
  try
    V := C84F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C84F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C85P0(N: Integer); forward;
procedure C85P0(N {:Integer});
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      for L2 := 1 to 1 do begin
        try
          if L2 = 3 then Continue;
        except
          on X: Exception do begin
            WriteLn('c85.1 ', X.Message);
            if L2 <> 1 then Continue;
            Break;
          end;
        end;
        WriteLn('c85.2', ' E=', E, ' X=', X);
      end;
      WriteLn('c85.3', ' E=', E, ' X=', X);
      try
        X := X + 6;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          E := E + 3;
        until W3 >= 1;
        WriteLn('c85.4', ' E=', E, ' X=', X);
        raise Exception.Create('c85.5');
      except
        on E: Exception do begin
          WriteLn('c85.6 ', E.Message);
        end;
      end;
      WriteLn('c85.7', ' E=', E, ' X=', X);
      raise Exception.Create('c85.8');
    except
      on E: Exception do begin
        WriteLn('c85.9 ', E.Message);
        if N = 0 then Exit;
      end;
    end;
    WriteLn('c85.10', ' E=', E, ' X=', X);
    X := X + 1;
    if E > 3 then raise Exception.Create('c85.11');
  finally
    WriteLn('c85.12', ' E=', E, ' X=', X);
  end;
end;
procedure C85;
var V {:Integer};
begin
  WriteLn('case 85');
  E := 0; X := 0;
  try
    C85P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C85P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C86F0(N: Integer): Integer; forward;
//fpc: procedure C86P1(N: Integer); forward;
//fpc: function C86F2(N: Integer): Integer; forward;
function C86F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    try
      for L2 := 0 to 1 do begin
        if X = 1 then begin Result := 81; Exit; end;
      end;
      WriteLn('c86.1', ' E=', E, ' X=', X);
      C86F0(N - 1);
      raise Exception.Create('c86.2');
    except
      on E: Exception do begin
        WriteLn('c86.4 ', E.Message);
        Result := Result + C86F0(N - 1);
        raise Exception.Create('c86.3');
      end;
    end;
    WriteLn('c86.5', ' E=', E, ' X=', X);
    try
      try
        try
          X := X + 2;
          WriteLn('c86.6 ', X);
        finally
          WriteLn('c86.7', ' E=', E, ' X=', X);
          WriteLn('c86.8 ', E);
        end;
        try
          Result := Result + 3;
          X := X + 3;
          if E = 1 then raise Exception.Create('c86.9');
        except
          on X: Exception do begin
            WriteLn('c86.11 ', X.Message);
            if Result > 3 then raise Exception.Create('c86.10');
          end;
        end;
        WriteLn('c86.12', ' E=', E, ' X=', X);
        raise Exception.Create('c86.13');
      except
        WriteLn('c86.14');
        if N <> 0 then Exit;
      end;
      WriteLn('c86.15', ' E=', E, ' X=', X);
      X := X + 6;
    finally
      WriteLn('c86.16', ' E=', E, ' X=', X);
      try
        WriteLn('c86.17 ', Result);
      finally
        WriteLn('c86.18', ' E=', E, ' X=', X);
        for L3 := 1 to 0 do begin
          WriteLn('c86.19 ', E);
          WriteLn('c86.20 ', E);
        end;
        WriteLn('c86.21', ' E=', E, ' X=', X);
      end;
    end;
  finally
    WriteLn('c86.22', ' E=', E, ' X=', X);
  end;
end;
procedure C86P1(N {:Integer});
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if E < 2 then Exit;
          if E < 0 then raise Exception.Create('c86.23');
        until W3 >= 2;
        WriteLn('c86.24', ' E=', E, ' X=', X);
      until W2 >= 3;
      WriteLn('c86.25', ' E=', E, ' X=', X);
    finally
      WriteLn('c86.26', ' E=', E, ' X=', X);
      for L2 := 2 downto 0 do begin
        X := X + 8;
        try
          C86F0(N - 1);
          V := 2 * C86F2(N - 1);
          WriteLn('c86.27 ', V);
          raise Exception.Create('c86.28');
        except
          WriteLn('c86.30');
          raise Exception.Create('c86.29');
        end;
        WriteLn('c86.31', ' E=', E, ' X=', X);
      end;
      WriteLn('c86.32', ' E=', E, ' X=', X);
      try
        try
          WriteLn('c86.33 ', E);
          WriteLn('c86.34 ', E);
          raise Exception.Create('c86.35');
        except
          on E: Exception do begin
            WriteLn('c86.36 ', E.Message);
            X := X + 7;
            if N > 0 then raise;
          end;
        end;
        WriteLn('c86.37', ' E=', E, ' X=', X);
        try
          WriteLn('c86.38 ', E);
        finally
          WriteLn('c86.39', ' E=', E, ' X=', X);
          WriteLn('c86.40 ', X);
          if E <> 4 then raise Exception.Create('c86.41');
        end;
        raise Exception.Create('c86.42');
      except
        on X: Exception do begin
          WriteLn('c86.46 ', X.Message);
          try
            WriteLn('c86.43');
            E := E + 6;
          finally
            WriteLn('c86.44', ' E=', E);
            E := E + 9;
          end;
          raise Exception.Create('c86.45');
        end;
      end;
      WriteLn('c86.47', ' E=', E, ' X=', X);
    end;
    try
      WriteLn('c86.48 ', E);
    except
      on E: Exception do begin
        WriteLn('c86.49 ', E.Message);
        if X < 3 then Exit;
      end;
    end;
    WriteLn('c86.50', ' E=', E, ' X=', X);
  finally
    WriteLn('c86.51', ' E=', E, ' X=', X);
  end;
end;
function C86F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    for L1 := 1 to 0 do begin
      WriteLn('c86.52 ', E);
      try
        if C86F0(N - 1) > 3 then WriteLn('c86.53');
      except
        on E: Exception do begin
          WriteLn('c86.55 ', E.Message);
          if L1 > 0 then raise Exception.Create('c86.54');
        end;
      end;
      WriteLn('c86.56', ' E=', E, ' X=', X);
    end;
    WriteLn('c86.57', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      if N <> 2 then Continue;
      try
        for L3 := 2 downto 1 do begin
          if N = 3 then Break;
          if X < 2 then raise Exception.Create('c86.58');
        end;
        WriteLn('c86.59', ' E=', E, ' X=', X);
        raise Exception.Create('c86.60');
      except
        on X: Exception do begin
          WriteLn('c86.61 ', X.Message);
          if W1 <> 4 then raise;
          Exit;
        end;
      end;
      WriteLn('c86.62', ' E=', E, ' X=', X);
    end;
    WriteLn('c86.63', ' E=', E, ' X=', X);
    Result := Result + 7;
  finally
    WriteLn('c86.64', ' E=', E, ' X=', X);
  end;
end;
procedure C86;
var V {:Integer};
begin
  WriteLn('case 86');
  E := 0; X := 0;
  try
    V := C86F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C86F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C86F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C87P0(N: Integer); forward;
//fpc: procedure C87P1(N: Integer); forward;
//fpc: function C87F2(N: Integer): Integer; forward;
procedure C87P0(N {:Integer});
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  if X > 0 then raise Exception.Create('c87.1');
  E := E + 2;
  try
    try
      C87P1(N - 2);
    finally
      WriteLn('c87.2', ' E=', E, ' X=', X);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c87.3 ', W3);
      until W3 >= 3;
      WriteLn('c87.4', ' E=', E, ' X=', X);
    end;
  except
    on E: Exception do begin
      WriteLn('c87.6 ', E.Message);
      for L2 := 2 downto 1 do begin
        X := X + 9;
        X := X + 5;
      end;
      WriteLn('c87.5', ' X=', X);
      if X > 0 then Exit;
      if N > 4 then Exit;
    end;
  end;
  WriteLn('c87.7', ' E=', E, ' X=', X);
end;
procedure C87P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c87.8 base'); Exit; end;
  try
    X := X + 6;
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        try
          WriteLn('c87.9 ', N);
          raise Exception.Create('c87.10');
        except
          on X: Exception do begin
            WriteLn('c87.12 ', X.Message);
            raise Exception.Create('c87.11');
          end;
        end;
        WriteLn('c87.13', ' E=', E, ' X=', X);
        raise Exception.Create('c87.14');
      except
        on E: Exception do begin
          WriteLn('c87.15 ', E.Message);
          Break;
        end;
      end;
      WriteLn('c87.16', ' E=', E, ' X=', X);
    end;
    WriteLn('c87.17', ' E=', E, ' X=', X);
    for L1 := 0 to 2 do begin
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if E = 3 then Exit;
        except
          on E: Exception do begin
            WriteLn('c87.18 ', E.Message);
            if X <> 1 then raise;
            Exit;
          end;
        end;
        WriteLn('c87.19', ' E=', E, ' X=', X);
      until W2 >= 2;
      WriteLn('c87.20', ' E=', E, ' X=', X);
    end;
    WriteLn('c87.21', ' E=', E, ' X=', X);
  finally
    WriteLn('c87.22', ' E=', E, ' X=', X);
  end;
end;
function C87F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if X < 2 then Continue;
      if E = 4 then Break;
    until W2 >= 1;
    WriteLn('c87.23', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c87.24', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if Result > 1 then Continue;
      raise Exception.Create('c87.25');
    except
      on E: Exception do begin
        WriteLn('c87.29 ', E.Message);
        try
          if N < 4 then Break;
          if Result < 0 then raise Exception.Create('c87.26');
        except
          on X: Exception do begin
            WriteLn('c87.27 ', X.Message);
            Exit;
          end;
        end;
        WriteLn('c87.28', ' X=', X);
        if Result > 0 then raise;
      end;
    end;
    WriteLn('c87.30', ' E=', E, ' X=', X);
  end;
  WriteLn('c87.31', ' E=', E, ' X=', X);
  for L1 := 0 to 3 do begin
    if Result < 3 then Exit;
    if E <> 1 then Break;
  end;
  WriteLn('c87.32', ' E=', E, ' X=', X);
end;
procedure C87;
var V {:Integer};
begin
  WriteLn('case 87');
  E := 0; X := 0;
  try
    C87P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C87P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C87P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C88F0(N: Integer): Integer; forward;
function C88F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      WriteLn('c88.1 ', E);
    until W1 >= 0;
    WriteLn('c88.2', ' E=', E, ' X=', X);
    for L1 := 1 to 3 do begin
      try
        X := X + 5;
        WriteLn('c88.3');
      except
        on E: Exception do begin
          WriteLn('c88.4 ', E.Message);
          if X = 4 then begin Result := 14; Exit; end;
          Result := Result + 4;
        end;
      end;
      WriteLn('c88.5', ' E=', E, ' X=', X);
      X := X + 7;
    end;
    WriteLn('c88.6', ' E=', E, ' X=', X);
  finally
    WriteLn('c88.7', ' E=', E, ' X=', X);
  end;
end;
procedure C88;
var V {:Integer};
begin
  WriteLn('case 88');
  E := 0; X := 0;
  try
    V := C88F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C89P0(N: Integer); forward;
procedure C89P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  X := X + 9;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      WriteLn('c89.1 ', E);
      raise Exception.Create('c89.2');
    except
      on E: Exception do begin
        WriteLn('c89.5 ', E.Message);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          X := X + 2;
          if W1 = 4 then raise Exception.Create('c89.3');
        until W3 >= 2;
        WriteLn('c89.4', ' X=', X);
        if W1 <> 4 then Continue;
        if X <> 4 then Continue;
      end;
    end;
    WriteLn('c89.6', ' E=', E, ' X=', X);
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      try
        if X > 2 then Exit;
        if W2 > 2 then raise Exception.Create('c89.7');
      except
        on E: Exception do begin
          WriteLn('c89.9 ', E.Message);
          WriteLn('c89.8 ', X);
          if X > 4 then Continue;
        end;
      end;
      WriteLn('c89.10', ' E=', E, ' X=', X);
      try
        WriteLn('c89.11 ', X);
        if X = 3 then Exit;
      except
        on E: Exception do begin
          WriteLn('c89.12 ', E.Message);
          if N < 3 then Break;
        end;
      end;
      WriteLn('c89.13', ' E=', E, ' X=', X);
    end;
    WriteLn('c89.14', ' E=', E, ' X=', X);
  end;
  WriteLn('c89.15', ' E=', E, ' X=', X);
end;
procedure C89;
var V {:Integer};
begin
  WriteLn('case 89');
  E := 0; X := 0;
  try
    C89P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C90F0(N: Integer): Integer; forward;
//fpc: function C90F1(N: Integer): Integer; forward;
//fpc: function C90F2(N: Integer): Integer; forward;
function C90F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      Exit;
    end;
    WriteLn('c90.1', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        for L3 := 1 to 3 do begin
          V := C90F0(N - 1) + 3;
          WriteLn('c90.2 ', V);
        end;
        WriteLn('c90.3', ' E=', E, ' X=', X);
        W3 := 0;
        while W3 < 0 do begin
          W3 := W3 + 1;
          if W3 > 4 then Continue;
        end;
        WriteLn('c90.4', ' E=', E, ' X=', X);
        raise Exception.Create('c90.5');
      except
        WriteLn('c90.6');
        if Result > 1 then begin Result := 23; Exit; end;
        if E = 2 then Break;
      end;
      WriteLn('c90.7', ' E=', E, ' X=', X);
    end;
    WriteLn('c90.8', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      try
        if Result <> 0 then raise Exception.Create('c90.9');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if Result <> 1 then Continue;
        until W3 >= 1;
        WriteLn('c90.10', ' E=', E, ' X=', X);
        raise Exception.Create('c90.11');
      except
        on X: Exception do begin
          WriteLn('c90.12 ', X.Message);
          if N < 0 then raise;
          Break;
        end;
      end;
      WriteLn('c90.13', ' E=', E, ' X=', X);
      V := C90F1(N - 2) + 1;
      WriteLn('c90.14 ', V);
    end;
    WriteLn('c90.15', ' E=', E, ' X=', X);
  finally
    WriteLn('c90.16', ' E=', E, ' X=', X);
  end;
end;
function C90F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  for L1 := 2 downto 0 do begin
    try
      if E <> 3 then raise Exception.Create('c90.17');
      if N > 3 then raise Exception.Create('c90.18');
    except
      on E: Exception do begin
        WriteLn('c90.21 ', E.Message);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if X < 3 then raise Exception.Create('c90.19');
        until W3 >= 3;
        WriteLn('c90.20', ' X=', X);
        if X < 4 then raise;
      end;
    end;
    WriteLn('c90.22', ' E=', E, ' X=', X);
  end;
  WriteLn('c90.23', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    X := X + 7;
  until W1 >= 1;
  WriteLn('c90.24', ' E=', E, ' X=', X);
end;
function C90F2(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    for L2 := 1 downto 1 do begin
      if E < 3 then raise Exception.Create('c90.25');
    end;
    WriteLn('c90.26', ' E=', E, ' X=', X);
    X := X + 4;
  end;
  WriteLn('c90.27', ' E=', E, ' X=', X);
  Result := Result + 3;
  WriteLn('c90.28 ', N);
end;
procedure C90;
var V {:Integer};
begin
  WriteLn('case 90');
  E := 0; X := 0;
  try
    V := C90F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C90F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C91P0(N: Integer); forward;
procedure C91P0(N {:Integer});
var W3 {:Integer};
begin
  try
    if N = 2 then Exit;
    try
      try
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          X := X + 6;
          WriteLn('c91.1');
        end;
        WriteLn('c91.2', ' E=', E, ' X=', X);
        if E < 4 then raise Exception.Create('c91.3');
      finally
        WriteLn('c91.4', ' E=', E, ' X=', X);
        WriteLn('c91.5 ', N);
      end;
    finally
      WriteLn('c91.6', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c91.7', ' E=', E, ' X=', X);
  end;
end;
procedure C91;
var V {:Integer};
begin
  WriteLn('case 91');
  E := 0; X := 0;
  try
    C91P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C91P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C91P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C92F0(N: Integer): Integer; forward;
function C92F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    Result := Result + 4;
    if Result < 3 then raise Exception.Create('c92.1');
  finally
    WriteLn('c92.2', ' E=', E, ' X=', X);
  end;
end;
procedure C92;
var V {:Integer};
begin
  WriteLn('case 92');
  E := 0; X := 0;
  try
    V := C92F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C92F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C93P0(N: Integer); forward;
//fpc: function C93F1(N: Integer): Integer; forward;
procedure C93P0(N {:Integer});
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if E <> 1 then Break;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      V := C93F1(N - 2) + 2;
      WriteLn('c93.1 ', V);
      if N < 2 then Break;
    until W2 >= 3;
    WriteLn('c93.2', ' E=', E, ' X=', X);
  until W1 >= 1;
  WriteLn('c93.3', ' E=', E, ' X=', X);
  try
    try
      if X < 1 then Exit;
      try
        if N > 1 then raise Exception.Create('c93.4');
        E := E + 1;
      finally
        WriteLn('c93.5', ' E=', E, ' X=', X);
        V := 1 * C93F1(N - 1);
        WriteLn('c93.6 ', V);
      end;
    except
      on E: Exception do begin
        WriteLn('c93.12 ', E.Message);
        try
          WriteLn('c93.7 ', N);
          if N > 0 then raise Exception.Create('c93.8');
        finally
          WriteLn('c93.9', ' X=', X);
          X := X + 7;
        end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N > 2 then Exit;
        until W3 >= 3;
        WriteLn('c93.10', ' X=', X);
        if N > 0 then raise Exception.Create('c93.11');
      end;
    end;
    WriteLn('c93.13', ' E=', E, ' X=', X);
  finally
    WriteLn('c93.14', ' E=', E, ' X=', X);
    for L2 := 1 to 2 do begin
      try
        E := E + 6;
        if E = 1 then raise Exception.Create('c93.15');
      finally
        WriteLn('c93.16', ' E=', E, ' X=', X);
        X := X + 1;
      end;
    end;
    WriteLn('c93.17', ' E=', E, ' X=', X);
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c93.18 ', W3);
        WriteLn('c93.19 ', X);
      end;
      WriteLn('c93.20', ' E=', E, ' X=', X);
      try
        E := E + 3;
        WriteLn('c93.21');
      finally
        WriteLn('c93.22', ' E=', E, ' X=', X);
      end;
    finally
      WriteLn('c93.23', ' E=', E, ' X=', X);
      WriteLn('c93.24 ', E);
      X := X + 8;
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c93.25 ', W1);
    if E = 1 then Break;
  until W1 >= 3;
  WriteLn('c93.26', ' E=', E, ' X=', X);
end;
function C93F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  if X = 0 then raise Exception.Create('c93.27');
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      if N <> 0 then Continue;
      WriteLn('c93.28 ', Result);
      raise Exception.Create('c93.29');
    except
      on X: Exception do begin
        WriteLn('c93.33 ', X.Message);
        Result := Result + 6;
        try
          WriteLn('c93.30 ', Result);
        finally
          WriteLn('c93.31', ' E=', E);
          WriteLn('c93.32 ', W1);
        end;
        raise;
      end;
    end;
    WriteLn('c93.34', ' E=', E, ' X=', X);
    try
      if N > 4 then begin Result := 34; Exit; end;
      E := E + 8;
      raise Exception.Create('c93.35');
    except
      on E: Exception do begin
        WriteLn('c93.36 ', E.Message);
        X := X + 6;
        if X = 2 then Continue;
      end;
    end;
    WriteLn('c93.37', ' E=', E, ' X=', X);
  end;
  WriteLn('c93.38', ' E=', E, ' X=', X);
  if Result = 0 then Exit;
end;
procedure C93;
var V {:Integer};
begin
  WriteLn('case 93');
  E := 0; X := 0;
  try
    C93P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C93F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C93F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C94F0(N: Integer): Integer; forward;
//fpc: procedure C94P1(N: Integer); forward;
function C94F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    for L1 := 0 downto 1 do begin
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if W2 < 1 then Break;
      until W2 >= 3;
      WriteLn('c94.1', ' E=', E, ' X=', X);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          X := X + 4;
        until W3 >= 0;
        WriteLn('c94.2', ' E=', E, ' X=', X);
      finally
        WriteLn('c94.3', ' E=', E, ' X=', X);
      end;
    end;
    WriteLn('c94.4', ' E=', E, ' X=', X);
    try
      E := E + 4;
    finally
      WriteLn('c94.5', ' E=', E, ' X=', X);
      WriteLn('c94.6');
    end;
  finally
    WriteLn('c94.7', ' E=', E, ' X=', X);
  end;
end;
procedure C94P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        if C94F0(N) > 3 then WriteLn('c94.8');
      finally
        WriteLn('c94.9', ' E=', E, ' X=', X);
        try
          if W1 < 2 then raise Exception.Create('c94.10');
          WriteLn('c94.11 ', X);
        finally
          WriteLn('c94.12', ' E=', E, ' X=', X);
        end;
        C94P1(N - 1);
      end;
    until W1 >= 2;
    WriteLn('c94.13', ' E=', E, ' X=', X);
    for L1 := 0 to 3 do begin
      try
        if N <> 2 then raise Exception.Create('c94.14');
        try
          Exit;
        finally
          WriteLn('c94.15', ' E=', E, ' X=', X);
          WriteLn('c94.16 ', N);
        end;
        raise Exception.Create('c94.17');
      except
        on E: Exception do begin
          WriteLn('c94.28 ', E.Message);
          try
            if L1 > 4 then raise Exception.Create('c94.18');
            if X <> 2 then Exit;
            raise Exception.Create('c94.19');
          except
            on E: Exception do begin
              WriteLn('c94.21 ', E.Message);
              raise Exception.Create('c94.20');
            end;
          end;
          WriteLn('c94.22', ' X=', X);
          try
            X := X + 4;
            if L1 > 0 then raise Exception.Create('c94.23');
          except
            WriteLn('c94.26');
            WriteLn('c94.24 ', N);
            WriteLn('c94.25 ', N);
            if L1 <> 0 then Continue;
          end;
          WriteLn('c94.27', ' X=', X);
          if X < 3 then Exit;
        end;
      end;
      WriteLn('c94.29', ' E=', E, ' X=', X);
      try
        WriteLn('c94.30 ', E);
      finally
        WriteLn('c94.31', ' E=', E, ' X=', X);
        try
          WriteLn('c94.32 ', L1);
          if E < 3 then raise Exception.Create('c94.33');
        except
          on X: Exception do begin
            WriteLn('c94.34 ', X.Message);
            E := E + 5;
            if L1 < 4 then raise;
          end;
        end;
        WriteLn('c94.35', ' E=', E, ' X=', X);
      end;
    end;
    WriteLn('c94.36', ' E=', E, ' X=', X);
    if N <> 2 then raise Exception.Create('c94.37');
  finally
    WriteLn('c94.38', ' E=', E, ' X=', X);
  end;
end;
procedure C94;
var V {:Integer};
begin
  WriteLn('case 94');
  E := 0; X := 0;
  try
    V := C94F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C94F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C94P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C95F0(N: Integer): Integer; forward;
//fpc: procedure C95P1(N: Integer); forward;
function C95F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    C95P1(N - 2);
    try
      WriteLn('c95.1 ', N);
    except
      on X: Exception do begin
        WriteLn('c95.4 ', X.Message);
        WriteLn('c95.2 ', E);
        if N = 3 then raise Exception.Create('c95.3');
      end;
    end;
    WriteLn('c95.5', ' E=', E, ' X=', X);
  finally
    WriteLn('c95.6', ' E=', E, ' X=', X);
  end;
end;
procedure C95P1(N {:Integer});
var L2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    for L2 := 1 to 1 do begin
      try
        if N = 2 then Exit;
        C95P1(N - 2);
        raise Exception.Create('c95.7');
      except
        on X: Exception do begin
          WriteLn('c95.8 ', X.Message);
          if L2 = 2 then Continue;
          if E <> 1 then raise;
        end;
      end;
      WriteLn('c95.9', ' E=', E, ' X=', X);
      WriteLn('c95.10 ', X);
    end;
    WriteLn('c95.11', ' E=', E, ' X=', X);
    raise Exception.Create('c95.12');
  except
    on X: Exception do begin
      WriteLn('c95.13 ', X.Message);
      E := E + 3;
      C95P1(N - 2);
    end;
  end;
  WriteLn('c95.14', ' E=', E, ' X=', X);
  WriteLn('c95.15 ', E);
end;
procedure C95;
var V {:Integer};
begin
  WriteLn('case 95');
  E := 0; X := 0;
  try
    C95P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C96P0(N: Integer); forward;
//fpc: procedure C96P1(N: Integer); forward;
//fpc: function C96F2(N: Integer): Integer; forward;
procedure C96P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c96.1 base'); Exit; end;
  WriteLn('c96.2');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if E <> 0 then Continue;
      raise Exception.Create('c96.3');
    except
      on E: Exception do begin
        WriteLn('c96.4 ', E.Message);
        raise;
      end;
    end;
    WriteLn('c96.5', ' E=', E, ' X=', X);
    if N <> 4 then Break;
  until W1 >= 0;
  WriteLn('c96.6', ' E=', E, ' X=', X);
end;
procedure C96P1(N {:Integer});
begin
  E := E + 6;
  WriteLn('c96.7 ', X);
end;
function C96F2(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if N = 3 then Continue;
        if E <> 1 then begin Result := 48; Exit; end;
      finally
        WriteLn('c96.8', ' E=', E, ' X=', X);
        if C96F2(N - 1) > 0 then WriteLn('c96.9');
        E := E + 6;
      end;
      Result := Result + 8;
      raise Exception.Create('c96.10');
    except
      on E: Exception do begin
        WriteLn('c96.11 ', E.Message);
        C96P0(N);
        X := X + 3;
        Continue;
      end;
    end;
    WriteLn('c96.12', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c96.13 ', N);
        if W1 <> 3 then Break;
        raise Exception.Create('c96.14');
      except
        on E: Exception do begin
          WriteLn('c96.15 ', E.Message);
          if Result = 2 then Continue;
          if W2 = 1 then Break;
        end;
      end;
      WriteLn('c96.16', ' E=', E, ' X=', X);
      try
        WriteLn('c96.17 ', X);
        WriteLn('c96.18');
      finally
        WriteLn('c96.19', ' E=', E, ' X=', X);
        E := E + 8;
        WriteLn('c96.20 ', W2);
      end;
    until W2 >= 1;
    WriteLn('c96.21', ' E=', E, ' X=', X);
  until W1 >= 2;
  WriteLn('c96.22', ' E=', E, ' X=', X);
  E := E + 2;
  WriteLn('c96.23 ', N);
end;
procedure C96;
var V {:Integer};
begin
  WriteLn('case 96');
  E := 0; X := 0;
  try
    C96P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C96P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C97F0(N: Integer): Integer; forward;
function C97F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if N = 0 then raise Exception.Create('c97.1');
    W1 := 0;
    repeat
      W1 := W1 + 1;
      X := X + 9;
    until W1 >= 1;
    WriteLn('c97.2', ' E=', E, ' X=', X);
    X := X + 6;
  finally
    WriteLn('c97.3', ' E=', E, ' X=', X);
  end;
end;
procedure C97;
var V {:Integer};
begin
  WriteLn('case 97');
  E := 0; X := 0;
  try
    V := C97F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C98P0(N: Integer); forward;
//fpc: function C98F1(N: Integer): Integer; forward;
//fpc: procedure C98P2(N: Integer); forward;
procedure C98P0(N {:Integer});
var W3 {:Integer};
begin
  try
    if X = 3 then Exit;
    try
      X := X + 9;
    finally
      WriteLn('c98.1', ' E=', E, ' X=', X);
      try
        C98P2(N - 1);
        try
          if E = 2 then raise Exception.Create('c98.2');
          if N <> 3 then raise Exception.Create('c98.3');
        except
          on X: Exception do begin
            WriteLn('c98.5 ', X.Message);
            if N > 1 then raise Exception.Create('c98.4');
          end;
        end;
        WriteLn('c98.6', ' E=', E, ' X=', X);
        raise Exception.Create('c98.7');
      except
        on X: Exception do begin
          WriteLn('c98.10 ', X.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if E > 1 then Continue;
          until W3 >= 0;
          WriteLn('c98.8', ' E=', E);
          if E > 3 then raise Exception.Create('c98.9');
        end;
      end;
      WriteLn('c98.11', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c98.12', ' E=', E, ' X=', X);
  end;
end;
function C98F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    try
      E := E + 9;
      WriteLn('c98.13 ', X);
    finally
      WriteLn('c98.14', ' E=', E, ' X=', X);
      try
        try
          WriteLn('c98.15');
          C98P0(N - 1);
        finally
          WriteLn('c98.16', ' E=', E, ' X=', X);
          if E < 3 then raise Exception.Create('c98.17');
          Result := Result + 5;
        end;
      finally
        WriteLn('c98.18', ' E=', E, ' X=', X);
        WriteLn('c98.19 ', Result);
      end;
    end;
    WriteLn('c98.20 ', N);
    try
      try
        C98P0(N - 1);
        raise Exception.Create('c98.21');
      except
        on X: Exception do begin
          WriteLn('c98.25 ', X.Message);
          if Result = 3 then raise Exception.Create('c98.22');
          try
            Exit;
          finally
            WriteLn('c98.23', ' E=', E);
          end;
          if N > 0 then raise Exception.Create('c98.24');
        end;
      end;
      WriteLn('c98.26', ' E=', E, ' X=', X);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          Result := Result + 3;
          E := E + 1;
        until W3 >= 1;
        WriteLn('c98.27', ' E=', E, ' X=', X);
      finally
        WriteLn('c98.28', ' E=', E, ' X=', X);
      end;
    finally
      WriteLn('c98.29', ' E=', E, ' X=', X);
      for L2 := 1 to 1 do begin
        if N > 2 then Break;
      end;
      WriteLn('c98.30', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c98.31', ' E=', E, ' X=', X);
  end;
end;
procedure C98P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c98.32 base'); Exit; end;
  if E > 2 then Exit;
  C98P2(N - 1);
end;
procedure C98;
var V {:Integer};
begin
  WriteLn('case 98');
  E := 0; X := 0;
  try
    C98P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C99F0(N: Integer): Integer; forward;
//fpc: function C99F1(N: Integer): Integer; forward;
function C99F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if C99F0(N - 1) > 2 then WriteLn('c99.1');
    for L1 := 1 to 0 do begin
      for L2 := 0 to 2 do begin
        try
          E := E + 5;
          Result := Result + C99F0(N - 2);
          if X > 1 then raise Exception.Create('c99.2');
        except
          on X: Exception do begin
            WriteLn('c99.3 ', X.Message);
            Continue;
          end;
        end;
        WriteLn('c99.4', ' E=', E, ' X=', X);
        if Result < 0 then Break;
      end;
      WriteLn('c99.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c99.6', ' E=', E, ' X=', X);
  finally
    WriteLn('c99.7', ' E=', E, ' X=', X);
  end;
end;
function C99F1(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  if N < 3 then begin Result := 34; Exit; end;
  C99F0(N - 1);
  if N < 3 then raise Exception.Create('c99.8');
end;
procedure C99;
var V {:Integer};
begin
  WriteLn('case 99');
  E := 0; X := 0;
  try
    V := C99F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C100P0(N: Integer); forward;
//fpc: procedure C100P1(N: Integer); forward;
procedure C100P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C100P0(N - 1);
    for L1 := 2 downto 1 do begin
      if L1 < 0 then Exit;
      if X < 4 then Exit;
    end;
    WriteLn('c100.1', ' E=', E, ' X=', X);
  finally
    WriteLn('c100.2', ' E=', E, ' X=', X);
  end;
end;
procedure C100P1(N {:Integer});
var L1 {:Integer};
begin
  try
    Exit;
    for L1 := 0 to 0 do begin
      try
        if N < 1 then Continue;
        if X > 4 then raise Exception.Create('c100.3');
      except
        on E: Exception do begin
          WriteLn('c100.4 ', E.Message);
          if X > 2 then raise;
          Break;
        end;
      end;
      WriteLn('c100.5', ' E=', E, ' X=', X);
    end;
    WriteLn('c100.6', ' E=', E, ' X=', X);
  finally
    WriteLn('c100.7', ' E=', E, ' X=', X);
  end;
end;
procedure C100;
var V {:Integer};
begin
  WriteLn('case 100');
  E := 0; X := 0;
  try
    C100P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
begin
  C51;
  C52;
  C53;
  C54;
  C55;
  C56;
  C57;
  C58;
  C59;
  C60;
  C61;
  C62;
  C63;
  C64;
  C65;
  C66;
  C67;
  C68;
  C69;
  C70;
  C71;
  C72;
  C73;
  C74;
  C75;
  C76;
  C77;
  C78;
  C79;
  C80;
  C81;
  C82;
  C83;
  C84;
  C85;
  C86;
  C87;
  C88;
  C89;
  C90;
  C91;
  C92;
  C93;
  C94;
  C95;
  C96;
  C97;
  C98;
  C99;
  C100;
end;
