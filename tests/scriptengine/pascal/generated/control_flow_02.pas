uses SysUtils;
//fpc: function C51F0(N: Integer): Integer; forward;
function C51F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  WriteLn('c51.1 ', Result);
  if Result < 0 then begin Result := 19; Exit; end;
  C51F0(N - 1);
end;
procedure C51;
var V {:Integer};
begin
  WriteLn('case 51');
  try
    V := C51F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C51F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C51F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C52P0(N: Integer); forward;
//fpc: procedure C52P1(N: Integer); forward;
//fpc: function C52F2(N: Integer): Integer; forward;
procedure C52P0(N {:Integer});
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      for L3 := 0 to 1 do begin
        Exit;
      end;
    until W2 >= 1;
    try
      if N > 1 then raise Exception.Create('c52.1');
      try
        V := 2 * C52F2(N - 2);
        WriteLn('c52.2 ', V);
      except
        on E: Exception do begin
          WriteLn('c52.4 ', E.Message);
          if W1 <> 4 then raise;
          V := 2 * C52F2(N - 2);
          WriteLn('c52.3 ', V);
        end;
      end;
    finally
      WriteLn('c52.5');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 > 0 then Continue;
        if W1 <> 2 then Break;
      until W3 >= 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W1 > 0 then Continue;
      until W3 >= 0;
    end;
  end;
  try
    try
      if N <> 3 then Exit;
    except
      WriteLn('c52.8');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c52.6 ', W3);
        if N <> 0 then raise Exception.Create('c52.7');
      until W3 >= 3;
    end;
    try
      try
        WriteLn('c52.9 ', N);
        Exit;
      finally
        WriteLn('c52.10');
      end;
    finally
      WriteLn('c52.11');
      try
        WriteLn('c52.12 ', N);
        WriteLn('c52.13');
      except
        on E: Exception do begin
          WriteLn('c52.16 ', E.Message);
          if N = 4 then raise Exception.Create('c52.14');
          WriteLn('c52.15 ', N);
        end;
      end;
    end;
  finally
    WriteLn('c52.17');
    WriteLn('c52.18');
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W1 < 0 then Exit;
      end;
      for L3 := 0 downto 1 do begin
        if L3 <> 3 then Exit;
      end;
    finally
      WriteLn('c52.19');
      WriteLn('c52.20 ', N);
      try
        if N <> 2 then raise Exception.Create('c52.21');
      finally
        WriteLn('c52.22');
      end;
    end;
    WriteLn('c52.23 ', W1);
  end;
end;
procedure C52P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C52P0(N - 1);
      until W3 >= 0;
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 <> 0 then Exit;
      end;
    finally
      WriteLn('c52.24');
      V := C52F2(N - 1) + 0;
      WriteLn('c52.25 ', V);
    end;
    WriteLn('c52.26');
  except
    on E: Exception do begin
      WriteLn('c52.30 ', E.Message);
      try
        if N <> 2 then Exit;
      finally
        WriteLn('c52.27');
        for L3 := 0 to 1 do begin
          WriteLn('c52.28');
        end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if W3 < 4 then Continue;
          if W3 > 4 then raise Exception.Create('c52.29');
        until W3 >= 1;
      end;
      if N <> 1 then Exit;
    end;
  end;
  try
    try
      Exit;
    except
      on E: Exception do begin
        WriteLn('c52.31 ', E.Message);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N = 0 then Exit;
        until W3 >= 3;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c52.33 ', E.Message);
      for L2 := 1 to 0 do begin
        WriteLn('c52.32 ', N);
        if L2 <> 1 then Break;
      end;
    end;
  end;
  WriteLn('c52.34 ', N);
end;
function C52F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  for L1 := 0 to 3 do begin
    try
      for L3 := 0 to 0 do begin
        if N > 1 then Break;
      end;
      if Result = 4 then Exit;
    except
      on E: Exception do begin
        WriteLn('c52.35 ', E.Message);
      end;
    end;
  end;
  V := C52F2(N - 1) + 3;
  WriteLn('c52.36 ', V);
end;
procedure C52;
var V {:Integer};
begin
  WriteLn('case 52');
  try
    C52P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C52P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C53F0(N: Integer): Integer; forward;
//fpc: procedure C53P1(N: Integer); forward;
//fpc: function C53F2(N: Integer): Integer; forward;
function C53F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    WriteLn('c53.1 ', N);
    try
      if C53F2(N - 2) > 0 then WriteLn('c53.2');
      try
        C53P1(N - 2);
        Result := Result + 1;
      finally
        WriteLn('c53.3');
      end;
    except
      on E: Exception do begin
        WriteLn('c53.4 ', E.Message);
      end;
    end;
  finally
    WriteLn('c53.5');
  end;
  Result := Result + 2;
end;
procedure C53P1(N {:Integer});
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  if C53F0(N - 1) > 1 then WriteLn('c53.6');
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    V := C53F2(N - 2) + 1;
    WriteLn('c53.7 ', V);
  end;
end;
function C53F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        Result := Result + 7;
      except
        WriteLn('c53.8');
        C53P1(N);
        if W1 > 1 then Break;
      end;
      if W2 = 1 then Continue;
    end;
  end;
  for L1 := 1 to 0 do begin
    if Result <> 1 then Exit;
  end;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        Exit;
      end;
      if N > 2 then Break;
    end;
  finally
    WriteLn('c53.9');
  end;
end;
procedure C53;
var V {:Integer};
begin
  WriteLn('case 53');
  try
    V := C53F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C53P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C54F0(N: Integer): Integer; forward;
//fpc: function C54F1(N: Integer): Integer; forward;
function C54F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  if N < 2 then Exit;
  Result := Result + 7;
  Result := Result + C54F0(N - 1);
end;
function C54F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  WriteLn('c54.1');
  for L1 := 1 to 2 do begin
    try
      if N = 1 then Continue;
    finally
      WriteLn('c54.2');
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if C54F0(N) > 1 then WriteLn('c54.3');
      end;
      V := C54F0(N) + 0;
      WriteLn('c54.4 ', V);
    end;
    if N > 0 then begin Result := 37; Exit; end;
  end;
  for L1 := 3 downto 0 do begin
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        WriteLn('c54.5 ', N);
      finally
        WriteLn('c54.6');
        WriteLn('c54.7 ', W2);
      end;
      try
        if Result < 1 then Break;
      except
        on E: Exception do begin
          WriteLn('c54.8 ', E.Message);
          if Result <> 1 then Continue;
        end;
      end;
    end;
  end;
end;
procedure C54;
var V {:Integer};
begin
  WriteLn('case 54');
  try
    V := C54F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C55P0(N: Integer); forward;
procedure C55P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 1 to 0 do begin
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C55P0(N - 2);
        C55P0(N - 1);
      until W3 >= 3;
      WriteLn('c55.1 ', L2);
    end;
  until W1 >= 2;
  if N <> 0 then Exit;
end;
procedure C55;
var V {:Integer};
begin
  WriteLn('case 55');
  try
    C55P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C55P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C55P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C56F0(N: Integer): Integer; forward;
//fpc: procedure C56P1(N: Integer); forward;
//fpc: function C56F2(N: Integer): Integer; forward;
function C56F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if N <> 2 then raise Exception.Create('c56.1');
  if Result = 0 then raise Exception.Create('c56.2');
end;
procedure C56P1(N {:Integer});
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    try
      try
        WriteLn('c56.3');
      except
        WriteLn('c56.4');
      end;
      if N = 2 then Exit;
    finally
      WriteLn('c56.5');
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N <> 4 then Exit;
    until W2 >= 0;
  finally
    WriteLn('c56.6');
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N < 3 then raise Exception.Create('c56.7');
      until W3 >= 3;
    finally
      WriteLn('c56.8');
      V := 3 * C56F2(N - 1);
      WriteLn('c56.9 ', V);
      for L3 := 0 to 1 do begin
        V := 2 * C56F2(N - 1);
        WriteLn('c56.10 ', V);
        WriteLn('c56.11 ', L3);
      end;
    end;
    if N > 1 then raise Exception.Create('c56.12');
  end;
  try
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        WriteLn('c56.13 ', N);
      except
        on E: Exception do begin
          WriteLn('c56.14 ', E.Message);
          Exit;
        end;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c56.21 ', E.Message);
      try
        WriteLn('c56.15');
        WriteLn('c56.16 ', N);
      finally
        WriteLn('c56.17');
        try
          WriteLn('c56.18');
        finally
          WriteLn('c56.19');
          if N = 3 then raise Exception.Create('c56.20');
        end;
      end;
    end;
  end;
  WriteLn('c56.22');
end;
function C56F2(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if Result > 2 then Continue;
    until W2 >= 0;
    try
      C56P1(N);
    finally
      WriteLn('c56.23');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C56F2(N - 2);
        WriteLn('c56.24');
      until W3 >= 0;
      WriteLn('c56.25 ', Result);
    end;
  until W1 >= 1;
  if N > 4 then raise Exception.Create('c56.26');
end;
procedure C56;
var V {:Integer};
begin
  WriteLn('case 56');
  try
    C56P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C56P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C56P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C57P0(N: Integer); forward;
procedure C57P0(N {:Integer});
var L2 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c57.1 ', N);
  try
    C57P0(N - 2);
    if N <> 2 then raise Exception.Create('c57.2');
  finally
    WriteLn('c57.3');
    try
      try
        WriteLn('c57.4');
        WriteLn('c57.5');
      finally
        WriteLn('c57.6');
      end;
    except
      WriteLn('c57.7');
      C57P0(N - 1);
    end;
    for L2 := 0 downto 0 do begin
      try
        if N = 4 then raise Exception.Create('c57.8');
        WriteLn('c57.9');
      except
        on E: Exception do begin
          WriteLn('c57.12 ', E.Message);
          WriteLn('c57.10');
          WriteLn('c57.11 ', N);
        end;
      end;
    end;
  end;
  if N > 4 then Exit;
end;
procedure C57;
var V {:Integer};
begin
  WriteLn('case 57');
  try
    C57P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C57P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C57P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C58P0(N: Integer); forward;
//fpc: procedure C58P1(N: Integer); forward;
//fpc: procedure C58P2(N: Integer); forward;
procedure C58P0(N {:Integer});
begin
  if N <= 0 then Exit;
  C58P0(N - 1);
  if N < 0 then Exit;
  WriteLn('c58.1');
end;
procedure C58P1(N {:Integer});
begin
  C58P0(N);
  C58P0(N - 1);
  try
    if N < 4 then Exit;
    if N = 0 then Exit;
  finally
    WriteLn('c58.2');
  end;
end;
procedure C58P2(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if W1 = 3 then Continue;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      C58P0(N);
      try
        if N > 0 then Break;
      except
        WriteLn('c58.4');
        if N > 2 then Continue;
        WriteLn('c58.3 ', W2);
      end;
    until W2 >= 0;
  end;
  C58P1(N);
end;
procedure C58;
var V {:Integer};
begin
  WriteLn('case 58');
  try
    C58P2(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C59F0(N: Integer): Integer; forward;
//fpc: function C59F1(N: Integer): Integer; forward;
//fpc: procedure C59P2(N: Integer); forward;
function C59F0(N {:Integer}) {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if Result < 1 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W2 = 3 then Exit;
      except
        on E: Exception do begin
          WriteLn('c59.1 ', E.Message);
        end;
      end;
    until W2 >= 3;
  finally
    WriteLn('c59.2');
    Result := Result + 9;
    if N > 0 then raise Exception.Create('c59.3');
  end;
  try
    V := C59F0(N - 1) + 3;
    WriteLn('c59.4 ', V);
    WriteLn('c59.5 ', Result);
  finally
    WriteLn('c59.6');
  end;
end;
function C59F1(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if Result > 0 then raise Exception.Create('c59.7');
  if C59F0(N - 1) > 4 then WriteLn('c59.8');
end;
procedure C59P2(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 1 do begin
    try
      for L3 := 1 to 2 do begin
        V := C59F1(N) + 1;
        WriteLn('c59.9 ', V);
      end;
      for L3 := 0 to 3 do begin
        if L3 <> 1 then Break;
        C59P2(N - 1);
      end;
    finally
      WriteLn('c59.10');
      try
        WriteLn('c59.11 ', N);
      except
        on E: Exception do begin
          WriteLn('c59.13 ', E.Message);
          WriteLn('c59.12 ', L1);
        end;
      end;
      for L3 := 0 to 1 do begin
        WriteLn('c59.14');
      end;
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 < 4 then Exit;
    until W2 >= 2;
  end;
  try
    try
      if N = 3 then Exit;
    finally
      WriteLn('c59.15');
    end;
    if N = 0 then Exit;
  except
    WriteLn('c59.19');
    try
      for L3 := 1 to 1 do begin
        WriteLn('c59.16');
        if N > 0 then raise Exception.Create('c59.17');
      end;
    finally
      WriteLn('c59.18');
    end;
  end;
  try
    WriteLn('c59.20');
  except
    WriteLn('c59.23');
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      for L3 := 2 downto 1 do begin
        if L3 <> 3 then raise Exception.Create('c59.21');
        WriteLn('c59.22 ', N);
      end;
    end;
  end;
end;
procedure C59;
var V {:Integer};
begin
  WriteLn('case 59');
  try
    V := C59F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C59P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C59F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C60F0(N: Integer): Integer; forward;
function C60F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  try
    Result := Result + 1;
    Exit;
  except
    on E: Exception do begin
      WriteLn('c60.1 ', E.Message);
      if Result < 4 then begin Result := 21; Exit; end;
    end;
  end;
  if Result <> 3 then raise Exception.Create('c60.2');
end;
procedure C60;
var V {:Integer};
begin
  WriteLn('case 60');
  try
    V := C60F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C61P0(N: Integer); forward;
procedure C61P0(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c61.1 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N < 1 then Exit;
    if W1 > 3 then raise Exception.Create('c61.2');
  until W1 >= 2;
  for L1 := 2 downto 0 do begin
    C61P0(N - 1);
    if L1 = 0 then raise Exception.Create('c61.3');
  end;
end;
procedure C61;
var V {:Integer};
begin
  WriteLn('case 61');
  try
    C61P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C61P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C61P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C62F0(N: Integer): Integer; forward;
//fpc: procedure C62P1(N: Integer); forward;
function C62F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  Result := Result + 4;
  if C62F0(N - 1) > 1 then WriteLn('c62.1');
end;
procedure C62P1(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c62.2 ', N);
  C62P1(N - 1);
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        if W2 < 4 then raise Exception.Create('c62.3');
        C62P1(N - 1);
      finally
        WriteLn('c62.4');
      end;
    end;
    try
      WriteLn('c62.5');
      if N > 3 then raise Exception.Create('c62.6');
    except
      on E: Exception do begin
        WriteLn('c62.7 ', E.Message);
        Exit;
        if N = 1 then raise;
      end;
    end;
  finally
    WriteLn('c62.8');
    try
      try
        WriteLn('c62.9');
      finally
        WriteLn('c62.10');
        WriteLn('c62.11 ', N);
        WriteLn('c62.12');
      end;
      try
        WriteLn('c62.13 ', N);
        WriteLn('c62.14 ', N);
      finally
        WriteLn('c62.15');
      end;
    finally
      WriteLn('c62.16');
    end;
  end;
end;
procedure C62;
var V {:Integer};
begin
  WriteLn('case 62');
  try
    C62P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C62P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C62F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C63P0(N: Integer); forward;
procedure C63P0(N {:Integer});
var W1 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c63.1 ', N);
    WriteLn('c63.2 ', N);
  until W1 >= 0;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c63.3 ', W1);
  until W1 >= 3;
end;
procedure C63;
var V {:Integer};
begin
  WriteLn('case 63');
  try
    C63P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C63P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C63P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C64F0(N: Integer): Integer; forward;
//fpc: procedure C64P1(N: Integer); forward;
function C64F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if W1 > 2 then Exit;
        if N > 1 then Break;
      finally
        WriteLn('c64.1');
        WriteLn('c64.2 ', Result);
      end;
      Result := Result + C64F0(N - 1);
    except
      WriteLn('c64.3');
      Exit;
    end;
  until W1 >= 2;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c64.4 ', Result);
    until W2 >= 0;
  except
    on E: Exception do begin
      WriteLn('c64.7 ', E.Message);
      C64F0(N - 2);
      try
        Result := Result + 3;
        WriteLn('c64.5 ', Result);
      finally
        WriteLn('c64.6');
      end;
    end;
  end;
end;
procedure C64P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c64.8 base'); Exit; end;
  if C64F0(N - 1) > 2 then WriteLn('c64.9');
  try
    if N <> 0 then Exit;
    C64P1(N - 1);
  finally
    WriteLn('c64.10');
  end;
  WriteLn('c64.11');
end;
procedure C64;
var V {:Integer};
begin
  WriteLn('case 64');
  try
    C64P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C65F0(N: Integer): Integer; forward;
function C65F0(N {:Integer}) {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if Result = 2 then begin Result := 81; Exit; end;
  try
    if Result < 3 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      V := C65F0(N - 2) + 1;
      WriteLn('c65.1 ', V);
      try
        if W2 <> 4 then Continue;
        if W2 < 0 then Continue;
      except
        on E: Exception do begin
          WriteLn('c65.3 ', E.Message);
          if Result < 1 then raise Exception.Create('c65.2');
        end;
      end;
    until W2 >= 2;
  except
    on E: Exception do begin
      WriteLn('c65.6 ', E.Message);
      WriteLn('c65.4 ', Result);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        Result := Result + 4;
        try
          Exit;
          if Result = 4 then Break;
        except
          on E: Exception do begin
            WriteLn('c65.5 ', E.Message);
          end;
        end;
      until W2 >= 0;
    end;
  end;
end;
procedure C65;
var V {:Integer};
begin
  WriteLn('case 65');
  try
    V := C65F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C66F0(N: Integer): Integer; forward;
function C66F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if N > 4 then begin Result := 88; Exit; end;
  try
    if Result > 0 then begin Result := 25; Exit; end;
  except
    on E: Exception do begin
      WriteLn('c66.1 ', E.Message);
      if Result = 2 then raise;
      if N > 3 then begin Result := 29; Exit; end;
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 2 downto 1 do begin
      if N > 3 then raise Exception.Create('c66.2');
    end;
  until W1 >= 0;
end;
procedure C66;
var V {:Integer};
begin
  WriteLn('case 66');
  try
    V := C66F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C66F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C67F0(N: Integer): Integer; forward;
function C67F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if C67F0(N - 2) > 3 then WriteLn('c67.1');
  try
    V := C67F0(N - 1) + 3;
    WriteLn('c67.2 ', V);
    try
      WriteLn('c67.3 ', N);
      WriteLn('c67.4');
    except
      on E: Exception do begin
        WriteLn('c67.5 ', E.Message);
        if N < 1 then begin Result := 48; Exit; end;
      end;
    end;
  except
    WriteLn('c67.8');
    try
      if N <> 2 then begin Result := 50; Exit; end;
    except
      WriteLn('c67.6');
    end;
    try
      if N <> 4 then Exit;
    finally
      WriteLn('c67.7');
    end;
  end;
  try
    WriteLn('c67.9 ', N);
    WriteLn('c67.10');
  except
    WriteLn('c67.11');
  end;
end;
procedure C67;
var V {:Integer};
begin
  WriteLn('case 67');
  try
    V := C67F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C68F0(N: Integer): Integer; forward;
//fpc: procedure C68P1(N: Integer); forward;
function C68F0(N {:Integer}) {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if N < 0 then Exit;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N = 0 then Continue;
      until W3 >= 3;
    finally
      WriteLn('c68.1');
      V := C68F0(N - 1) + 2;
      WriteLn('c68.2 ', V);
      WriteLn('c68.3');
    end;
  finally
    WriteLn('c68.4');
  end;
  if Result < 0 then begin Result := 51; Exit; end;
end;
procedure C68P1(N {:Integer});
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if W1 < 2 then Exit;
      end;
    except
      on E: Exception do begin
        WriteLn('c68.5 ', E.Message);
      end;
    end;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      try
        V := 1 * C68F0(N);
        WriteLn('c68.6 ', V);
        if N <> 1 then Break;
      except
        on E: Exception do begin
          WriteLn('c68.7 ', E.Message);
          C68F0(N - 1);
          if W1 < 3 then Break;
        end;
      end;
    end;
  end;
  try
    Exit;
    WriteLn('c68.8 ', N);
  except
    on E: Exception do begin
      WriteLn('c68.13 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if N > 2 then raise Exception.Create('c68.9');
        try
          if W2 = 2 then Break;
          if W2 < 0 then Break;
        finally
          WriteLn('c68.10');
          WriteLn('c68.11 ', N);
          WriteLn('c68.12 ', W2);
        end;
      until W2 >= 1;
    end;
  end;
end;
procedure C68;
var V {:Integer};
begin
  WriteLn('case 68');
  try
    V := C68F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C68F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C68P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C69P0(N: Integer); forward;
procedure C69P0(N {:Integer});
var L2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    for L2 := 1 to 2 do begin
      if N = 4 then raise Exception.Create('c69.1');
    end;
  finally
    WriteLn('c69.2');
  end;
  if N < 4 then raise Exception.Create('c69.3');
end;
procedure C69;
var V {:Integer};
begin
  WriteLn('case 69');
  try
    C69P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C69P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C69P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C70P0(N: Integer); forward;
//fpc: procedure C70P1(N: Integer); forward;
//fpc: procedure C70P2(N: Integer); forward;
procedure C70P0(N {:Integer});
begin
  if N <= 0 then Exit;
  C70P1(N - 1);
  WriteLn('c70.1');
  try
    if N > 3 then Exit;
    if N <> 4 then Exit;
  finally
    WriteLn('c70.2');
  end;
end;
procedure C70P1(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c70.3 base'); Exit; end;
  if N > 2 then Exit;
  WriteLn('c70.4');
  for L1 := 1 to 0 do begin
    Exit;
    C70P1(N - 2);
  end;
end;
procedure C70P2(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c70.5 base'); Exit; end;
  try
    C70P2(N - 1);
  finally
    WriteLn('c70.6');
    WriteLn('c70.7');
    for L2 := 2 downto 1 do begin
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if L2 > 0 then Continue;
        if L2 < 4 then Continue;
      end;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if L2 > 3 then Break;
      end;
    end;
  end;
  try
    for L2 := 1 to 1 do begin
      for L3 := 0 downto 0 do begin
        WriteLn('c70.8 ', L2);
        if L3 > 4 then Continue;
      end;
    end;
  finally
    WriteLn('c70.9');
    if N = 1 then raise Exception.Create('c70.10');
    if N = 2 then raise Exception.Create('c70.11');
  end;
  if N > 4 then Exit;
end;
procedure C70;
var V {:Integer};
begin
  WriteLn('case 70');
  try
    C70P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C70P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C71P0(N: Integer); forward;
//fpc: procedure C71P1(N: Integer); forward;
//fpc: procedure C71P2(N: Integer); forward;
procedure C71P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <> 4 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if N > 4 then raise Exception.Create('c71.1');
    end;
    WriteLn('c71.2');
  until W1 >= 0;
  if N <> 0 then Exit;
end;
procedure C71P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if W1 > 4 then Continue;
    if N < 2 then Break;
  end;
  try
    try
      WriteLn('c71.3 ', N);
      if N > 2 then raise Exception.Create('c71.4');
    finally
      WriteLn('c71.5');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 <> 0 then Continue;
        C71P0(N);
      until W3 >= 0;
    end;
  finally
    WriteLn('c71.6');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      C71P0(N);
    until W2 >= 3;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      WriteLn('c71.7 ', N);
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N < 0 then raise Exception.Create('c71.8');
  until W1 >= 1;
end;
procedure C71P2(N {:Integer});
var L2 {:Integer};
begin
  WriteLn('c71.9');
  C71P0(N - 1);
  try
    if N <> 0 then Exit;
    for L2 := 0 to 3 do begin
      if N <> 3 then Exit;
      if N = 0 then Exit;
    end;
  except
    on E: Exception do begin
      WriteLn('c71.15 ', E.Message);
      try
        C71P1(N);
      finally
        WriteLn('c71.10');
        try
          WriteLn('c71.11');
        finally
          WriteLn('c71.12');
          WriteLn('c71.13');
          WriteLn('c71.14');
        end;
      end;
    end;
  end;
end;
procedure C71;
var V {:Integer};
begin
  WriteLn('case 71');
  try
    C71P2(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C71P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C72P0(N: Integer); forward;
procedure C72P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c72.1 base'); Exit; end;
  try
    for L2 := 0 downto 1 do begin
      try
        if L2 <> 4 then Break;
      except
        WriteLn('c72.2');
        if L2 <> 4 then Exit;
        if N < 3 then Exit;
      end;
      try
        if N = 1 then Continue;
      except
        on E: Exception do begin
          WriteLn('c72.3 ', E.Message);
        end;
      end;
    end;
    if N = 0 then Exit;
  finally
    WriteLn('c72.4');
    C72P0(N - 1);
  end;
  for L1 := 1 to 1 do begin
    try
      if N > 4 then raise Exception.Create('c72.5');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        C72P0(N - 2);
        if W3 < 3 then Exit;
      end;
    except
      on E: Exception do begin
        WriteLn('c72.11 ', E.Message);
        try
          if N = 4 then Exit;
        finally
          WriteLn('c72.6');
          WriteLn('c72.7 ', L1);
          WriteLn('c72.8 ', N);
        end;
        try
          WriteLn('c72.9');
        finally
          WriteLn('c72.10');
        end;
      end;
    end;
    try
      try
        if L1 > 2 then Continue;
      finally
        WriteLn('c72.12');
        WriteLn('c72.13 ', N);
        WriteLn('c72.14 ', N);
      end;
    except
      on E: Exception do begin
        WriteLn('c72.15 ', E.Message);
      end;
    end;
  end;
  if N <> 1 then Exit;
end;
procedure C72;
var V {:Integer};
begin
  WriteLn('case 72');
  try
    C72P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C72P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C73F0(N: Integer): Integer; forward;
//fpc: procedure C73P1(N: Integer); forward;
function C73F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  try
    WriteLn('c73.1 ', N);
  except
    on E: Exception do begin
      WriteLn('c73.3 ', E.Message);
      if Result > 4 then raise Exception.Create('c73.2');
    end;
  end;
  WriteLn('c73.4 ', N);
end;
procedure C73P1(N {:Integer});
var L1 {:Integer};
begin
  for L1 := 0 to 0 do begin
    if L1 < 2 then Continue;
    Exit;
  end;
  if C73F0(N - 1) > 3 then WriteLn('c73.5');
  if N < 0 then Exit;
end;
procedure C73;
var V {:Integer};
begin
  WriteLn('case 73');
  try
    V := C73F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C73F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C74F0(N: Integer): Integer; forward;
//fpc: procedure C74P1(N: Integer); forward;
//fpc: procedure C74P2(N: Integer); forward;
function C74F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if Result = 3 then begin Result := 73; Exit; end;
  try
    try
      try
        if C74F0(N - 1) > 4 then WriteLn('c74.1');
        Result := Result + 9;
      except
        on E: Exception do begin
          WriteLn('c74.2 ', E.Message);
          Result := Result + 7;
          C74P2(N - 2);
        end;
      end;
    finally
      WriteLn('c74.3');
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if Result > 2 then Continue;
        if W3 = 2 then raise Exception.Create('c74.4');
      end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 > 2 then Continue;
        WriteLn('c74.5');
      end;
    end;
    WriteLn('c74.6 ', Result);
  except
    on E: Exception do begin
      WriteLn('c74.13 ', E.Message);
      try
        try
          WriteLn('c74.7 ', N);
        except
          on E: Exception do begin
            WriteLn('c74.9 ', E.Message);
            WriteLn('c74.8 ', Result);
          end;
        end;
      except
        WriteLn('c74.10');
      end;
      try
        WriteLn('c74.11 ', Result);
        if N <> 0 then Exit;
      finally
        WriteLn('c74.12');
      end;
    end;
  end;
  try
    WriteLn('c74.14 ', Result);
    if N > 4 then begin Result := 56; Exit; end;
  except
    WriteLn('c74.16');
    WriteLn('c74.15');
    if Result <> 1 then begin Result := 17; Exit; end;
  end;
end;
procedure C74P1(N {:Integer});
var V {:Integer};
begin
  if N <> 2 then raise Exception.Create('c74.17');
  V := 1 * C74F0(N);
  WriteLn('c74.18 ', V);
end;
procedure C74P2(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C74P1(N - 1);
    C74P1(N);
  except
    WriteLn('c74.19');
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      WriteLn('c74.20');
    except
      WriteLn('c74.24');
      try
        if N <> 2 then Exit;
      finally
        WriteLn('c74.21');
      end;
      for L3 := 0 to 1 do begin
        WriteLn('c74.22 ', L3);
        WriteLn('c74.23 ', N);
      end;
    end;
  end;
end;
procedure C74;
var V {:Integer};
begin
  WriteLn('case 74');
  try
    V := C74F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C75P0(N: Integer); forward;
procedure C75P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c75.1 base'); Exit; end;
  try
    WriteLn('c75.2');
  finally
    WriteLn('c75.3');
    C75P0(N - 1);
    try
      WriteLn('c75.4 ', N);
      C75P0(N - 1);
    finally
      WriteLn('c75.5');
    end;
  end;
  if N < 2 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      for L3 := 0 to 1 do begin
        WriteLn('c75.6 ', L3);
      end;
      if W1 <> 3 then raise Exception.Create('c75.7');
    finally
      WriteLn('c75.8');
      for L3 := 0 to 0 do begin
        WriteLn('c75.9 ', L3);
      end;
      try
        WriteLn('c75.10 ', N);
      finally
        WriteLn('c75.11');
      end;
    end;
    WriteLn('c75.12');
  end;
end;
procedure C75;
var V {:Integer};
begin
  WriteLn('case 75');
  try
    C75P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C75P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C76P0(N: Integer); forward;
procedure C76P0(N {:Integer});
begin
  if N <= 0 then Exit;
  WriteLn('c76.1 ', N);
  C76P0(N - 2);
  C76P0(N - 1);
end;
procedure C76;
var V {:Integer};
begin
  WriteLn('case 76');
  try
    C76P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C77P0(N: Integer); forward;
procedure C77P0(N {:Integer});
begin
  if N <= 0 then Exit;
  if N <> 4 then raise Exception.Create('c77.1');
  if N <> 2 then Exit;
end;
procedure C77;
var V {:Integer};
begin
  WriteLn('case 77');
  try
    C77P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C77P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C78P0(N: Integer); forward;
//fpc: function C78F1(N: Integer): Integer; forward;
procedure C78P0(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c78.1 base'); Exit; end;
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N <> 4 then raise Exception.Create('c78.2');
      until W3 >= 0;
    finally
      WriteLn('c78.3');
      try
        C78F1(N - 1);
      finally
        WriteLn('c78.4');
        if N <> 2 then raise Exception.Create('c78.5');
      end;
    end;
  finally
    WriteLn('c78.6');
    try
      if N = 0 then raise Exception.Create('c78.7');
      C78P0(N - 2);
    except
      WriteLn('c78.14');
      WriteLn('c78.8');
      try
        WriteLn('c78.9');
        if N <> 1 then raise Exception.Create('c78.10');
      except
        on E: Exception do begin
          WriteLn('c78.13 ', E.Message);
          if N > 0 then raise Exception.Create('c78.11');
          WriteLn('c78.12');
        end;
      end;
    end;
    for L2 := 1 to 3 do begin
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 <> 1 then raise Exception.Create('c78.15');
        if W3 > 3 then Continue;
      end;
    end;
  end;
  try
    try
      for L3 := 3 downto 1 do begin
        WriteLn('c78.16 ', N);
      end;
    finally
      WriteLn('c78.17');
      WriteLn('c78.18 ', N);
      WriteLn('c78.19');
    end;
    try
      WriteLn('c78.20');
    finally
      WriteLn('c78.21');
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c78.22 ', N);
        if W3 < 2 then raise Exception.Create('c78.23');
      end;
      try
        WriteLn('c78.24 ', N);
      finally
        WriteLn('c78.25');
      end;
    end;
  finally
    WriteLn('c78.26');
    try
      WriteLn('c78.27');
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        WriteLn('c78.28 ', W3);
      end;
    except
      WriteLn('c78.35');
      WriteLn('c78.29');
      try
        WriteLn('c78.30 ', N);
        if N < 0 then raise Exception.Create('c78.31');
      except
        on E: Exception do begin
          WriteLn('c78.34 ', E.Message);
          if N <> 2 then raise Exception.Create('c78.32');
          WriteLn('c78.33 ', N);
        end;
      end;
    end;
    try
      WriteLn('c78.36');
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        WriteLn('c78.37 ', W3);
        WriteLn('c78.38 ', W3);
      end;
    except
      on E: Exception do begin
        WriteLn('c78.44 ', E.Message);
        try
          WriteLn('c78.39 ', N);
          WriteLn('c78.40 ', N);
        finally
          WriteLn('c78.41');
          WriteLn('c78.42');
          WriteLn('c78.43 ', N);
        end;
      end;
    end;
  end;
  if N > 1 then Exit;
end;
function C78F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        if Result < 4 then Exit;
      except
        on E: Exception do begin
          WriteLn('c78.45 ', E.Message);
          Result := Result + 3;
        end;
      end;
      try
        if C78F1(N - 1) > 3 then WriteLn('c78.46');
        V := C78F1(N - 2) + 1;
        WriteLn('c78.47 ', V);
      finally
        WriteLn('c78.48');
        WriteLn('c78.49 ', W2);
      end;
    end;
  except
    WriteLn('c78.50');
  end;
  try
    for L2 := 0 to 1 do begin
      try
        if L2 > 4 then raise Exception.Create('c78.51');
        Result := Result + 3;
      finally
        WriteLn('c78.52');
        if L2 = 2 then raise Exception.Create('c78.53');
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c78.54 ', E.Message);
    end;
  end;
end;
procedure C78;
var V {:Integer};
begin
  WriteLn('case 78');
  try
    V := C78F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C78P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C78F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C79P0(N: Integer); forward;
//fpc: procedure C79P1(N: Integer); forward;
//fpc: procedure C79P2(N: Integer); forward;
procedure C79P0(N {:Integer});
var W3 {:Integer};
begin
  if N > 3 then Exit;
  WriteLn('c79.1 ', N);
  try
    try
      WriteLn('c79.2 ', N);
    finally
      WriteLn('c79.3');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C79P1(N - 2);
      until W3 >= 0;
      try
        C79P2(N - 1);
      except
        on E: Exception do begin
          WriteLn('c79.4 ', E.Message);
        end;
      end;
    end;
  finally
    WriteLn('c79.5');
  end;
end;
procedure C79P1(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c79.6 base'); Exit; end;
  if N < 4 then raise Exception.Create('c79.7');
  try
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if W2 < 4 then Continue;
    end;
    try
      for L3 := 0 to 0 do begin
        if N <> 2 then raise Exception.Create('c79.8');
        WriteLn('c79.9 ', L3);
      end;
      try
        C79P2(N - 2);
      except
        on E: Exception do begin
          WriteLn('c79.11 ', E.Message);
          if N = 2 then raise Exception.Create('c79.10');
          C79P0(N - 1);
        end;
      end;
    finally
      WriteLn('c79.12');
      WriteLn('c79.13');
    end;
  finally
    WriteLn('c79.14');
    WriteLn('c79.15 ', N);
    try
      WriteLn('c79.16 ', N);
    except
      WriteLn('c79.17');
    end;
  end;
end;
procedure C79P2(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
begin
  if N <= 0 then Exit;
  C79P1(N);
  try
    for L2 := 0 to 1 do begin
      C79P1(N);
    end;
    try
      for L3 := 1 to 3 do begin
        if L3 > 1 then raise Exception.Create('c79.18');
      end;
      try
        if N <> 0 then raise Exception.Create('c79.19');
        Exit;
      except
        on E: Exception do begin
          WriteLn('c79.20 ', E.Message);
          if N > 1 then Exit;
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c79.21 ', E.Message);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c79.22 ', E.Message);
    end;
  end;
  WriteLn('c79.23 ', N);
end;
procedure C79;
var V {:Integer};
begin
  WriteLn('case 79');
  try
    C79P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C80P0(N: Integer); forward;
//fpc: procedure C80P1(N: Integer); forward;
//fpc: procedure C80P2(N: Integer); forward;
procedure C80P0(N {:Integer});
begin
  C80P2(N - 2);
  C80P2(N - 1);
end;
procedure C80P1(N {:Integer});
var W1 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N < 0 then Continue;
  until W1 >= 2;
  if N <> 3 then Exit;
end;
procedure C80P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c80.1 base'); Exit; end;
  try
    if N = 3 then raise Exception.Create('c80.2');
  finally
    WriteLn('c80.3');
  end;
  WriteLn('c80.4 ', N);
  if N <> 3 then Exit;
end;
procedure C80;
var V {:Integer};
begin
  WriteLn('case 80');
  try
    C80P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C80P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C81F0(N: Integer): Integer; forward;
//fpc: procedure C81P1(N: Integer); forward;
function C81F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    if Result <> 0 then raise Exception.Create('c81.1');
    Result := Result + C81F0(N - 1);
  finally
    WriteLn('c81.2');
  end;
  C81P1(N - 2);
end;
procedure C81P1(N {:Integer});
begin
  if N <= 0 then Exit;
  if N > 0 then Exit;
  WriteLn('c81.3 ', N);
  try
    if N <> 2 then raise Exception.Create('c81.4');
    C81P1(N - 2);
  except
    on E: Exception do begin
      WriteLn('c81.5 ', E.Message);
    end;
  end;
end;
procedure C81;
var V {:Integer};
begin
  WriteLn('case 81');
  try
    V := C81F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C81F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C82P0(N: Integer); forward;
//fpc: procedure C82P1(N: Integer); forward;
//fpc: function C82F2(N: Integer): Integer; forward;
procedure C82P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if W1 = 4 then Exit;
  end;
  try
    try
      try
        C82P1(N - 1);
        Exit;
      finally
        WriteLn('c82.1');
        WriteLn('c82.2');
        C82P1(N - 2);
      end;
    finally
      WriteLn('c82.3');
      for L3 := 1 downto 1 do begin
        WriteLn('c82.4 ', L3);
        WriteLn('c82.5 ', L3);
      end;
    end;
  finally
    WriteLn('c82.6');
    try
      try
        WriteLn('c82.7 ', N);
      finally
        WriteLn('c82.8');
        WriteLn('c82.9');
        WriteLn('c82.10');
      end;
      try
        WriteLn('c82.11 ', N);
      finally
        WriteLn('c82.12');
        if N = 0 then raise Exception.Create('c82.13');
      end;
    finally
      WriteLn('c82.14');
      if N > 2 then raise Exception.Create('c82.15');
      try
        if N < 4 then raise Exception.Create('c82.16');
        WriteLn('c82.17 ', N);
      except
        on E: Exception do begin
          WriteLn('c82.19 ', E.Message);
          if N <> 3 then raise Exception.Create('c82.18');
        end;
      end;
    end;
  end;
end;
procedure C82P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c82.20 base'); Exit; end;
  C82P1(N - 2);
  if N <> 1 then Exit;
  C82P1(N - 2);
end;
function C82F2(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  try
    C82P1(N - 1);
    if N = 4 then begin Result := 72; Exit; end;
  finally
    WriteLn('c82.21');
  end;
  WriteLn('c82.22 ', Result);
  try
    C82P1(N);
  except
    WriteLn('c82.25');
    try
      if Result <> 3 then Exit;
    except
      WriteLn('c82.24');
      WriteLn('c82.23');
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if Result > 1 then begin Result := 76; Exit; end;
      end;
    end;
    if N < 1 then begin Result := 66; Exit; end;
  end;
end;
procedure C82;
var V {:Integer};
begin
  WriteLn('case 82');
  try
    C82P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C82P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C82P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C83F0(N: Integer): Integer; forward;
function C83F0(N {:Integer}) {:Integer};
var L3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    C83F0(N - 1);
  finally
    WriteLn('c83.1');
  end;
  try
    if N > 0 then raise Exception.Create('c83.2');
    WriteLn('c83.3');
  finally
    WriteLn('c83.4');
    try
      try
        Result := Result + 2;
      finally
        WriteLn('c83.5');
      end;
    finally
      WriteLn('c83.6');
      for L3 := 3 downto 1 do begin
        if C83F0(N - 1) > 2 then WriteLn('c83.7');
      end;
    end;
    try
      try
        if Result = 3 then raise Exception.Create('c83.8');
      finally
        WriteLn('c83.9');
      end;
      WriteLn('c83.10 ', N);
    except
      on E: Exception do begin
        WriteLn('c83.12 ', E.Message);
        WriteLn('c83.11');
      end;
    end;
  end;
  WriteLn('c83.13 ', Result);
end;
procedure C83;
var V {:Integer};
begin
  WriteLn('case 83');
  try
    V := C83F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C83F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C83F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C84F0(N: Integer): Integer; forward;
//fpc: procedure C84P1(N: Integer); forward;
function C84F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  if N > 2 then begin Result := 80; Exit; end;
  if N < 3 then Exit;
end;
procedure C84P1(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    if N < 0 then Exit;
  except
    on E: Exception do begin
      WriteLn('c84.4 ', E.Message);
      WriteLn('c84.1');
      try
        if N > 4 then Exit;
      finally
        WriteLn('c84.2');
        WriteLn('c84.3');
      end;
    end;
  end;
  if N = 0 then raise Exception.Create('c84.5');
end;
procedure C84;
var V {:Integer};
begin
  WriteLn('case 84');
  try
    C84P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C84F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C85F0(N: Integer): Integer; forward;
function C85F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  V := C85F0(N - 2) + 2;
  WriteLn('c85.1 ', V);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if N < 3 then Exit;
        Exit;
      except
        WriteLn('c85.2');
      end;
    except
      on E: Exception do begin
        WriteLn('c85.3 ', E.Message);
      end;
    end;
  until W1 >= 1;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 1 to 3 do begin
      try
        if Result > 2 then Break;
        C85F0(N - 2);
      except
        WriteLn('c85.5');
        if L2 > 0 then raise Exception.Create('c85.4');
      end;
    end;
    Result := Result + 7;
  until W1 >= 1;
end;
procedure C85;
var V {:Integer};
begin
  WriteLn('case 85');
  try
    V := C85F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C85F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C86F0(N: Integer): Integer; forward;
function C86F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        V := C86F0(N - 2) + 3;
        WriteLn('c86.1 ', V);
      except
        WriteLn('c86.2');
      end;
      try
        if Result = 0 then Break;
      except
        on E: Exception do begin
          WriteLn('c86.4 ', E.Message);
          if W2 = 3 then raise Exception.Create('c86.3');
        end;
      end;
    until W2 >= 0;
    try
      try
        if N < 3 then begin Result := 33; Exit; end;
        WriteLn('c86.5 ', Result);
      except
        on E: Exception do begin
          WriteLn('c86.6 ', E.Message);
        end;
      end;
    finally
      WriteLn('c86.7');
    end;
  except
    on E: Exception do begin
      WriteLn('c86.11 ', E.Message);
      C86F0(N - 2);
      try
        if N = 3 then Exit;
        try
          WriteLn('c86.8 ', N);
        except
          on E: Exception do begin
            WriteLn('c86.9 ', E.Message);
            Exit;
            Result := Result + 3;
          end;
        end;
      except
        on E: Exception do begin
          WriteLn('c86.10 ', E.Message);
        end;
      end;
    end;
  end;
  for L1 := 3 downto 1 do begin
    WriteLn('c86.12 ', L1);
    WriteLn('c86.13 ', L1);
  end;
  Exit;
end;
procedure C86;
var V {:Integer};
begin
  WriteLn('case 86');
  try
    V := C86F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C86F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C86F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C87P0(N: Integer); forward;
procedure C87P0(N {:Integer});
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c87.1');
  try
    C87P0(N - 1);
  except
    on E: Exception do begin
      WriteLn('c87.10 ', E.Message);
      try
        for L3 := 1 to 2 do begin
          if L3 <> 2 then raise Exception.Create('c87.2');
          if N > 0 then raise Exception.Create('c87.3');
        end;
        Exit;
      finally
        WriteLn('c87.4');
      end;
      try
        WriteLn('c87.5');
      finally
        WriteLn('c87.6');
        try
          WriteLn('c87.7');
        except
          on E: Exception do begin
            WriteLn('c87.8 ', E.Message);
          end;
        end;
        W3 := 0;
        while W3 < 0 do begin
          W3 := W3 + 1;
          if W3 > 2 then raise Exception.Create('c87.9');
        end;
      end;
    end;
  end;
end;
procedure C87;
var V {:Integer};
begin
  WriteLn('case 87');
  try
    C87P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C88P0(N: Integer); forward;
//fpc: procedure C88P1(N: Integer); forward;
//fpc: procedure C88P2(N: Integer); forward;
procedure C88P0(N {:Integer});
begin
  if N <= 0 then Exit;
  C88P2(N - 1);
  WriteLn('c88.1');
end;
procedure C88P1(N {:Integer});
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <> 4 then Exit;
  try
    for L2 := 1 to 0 do begin
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c88.2 ', W3);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c88.5 ', E.Message);
      try
        WriteLn('c88.3 ', N);
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          C88P2(N - 2);
          C88P2(N - 1);
        end;
      finally
        WriteLn('c88.4');
      end;
    end;
  end;
  try
    for L2 := 2 downto 1 do begin
      try
        WriteLn('c88.6 ', L2);
        if L2 < 0 then Break;
      except
        WriteLn('c88.8');
        if N = 2 then raise Exception.Create('c88.7');
      end;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        WriteLn('c88.9 ', W3);
      end;
    end;
  finally
    WriteLn('c88.10');
    try
      try
        WriteLn('c88.11');
        WriteLn('c88.12 ', N);
      finally
        WriteLn('c88.13');
        WriteLn('c88.14');
        WriteLn('c88.15 ', N);
      end;
    finally
      WriteLn('c88.16');
      if N <> 1 then raise Exception.Create('c88.17');
    end;
  end;
end;
procedure C88P2(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c88.18 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c88.19 ', N);
    try
      try
        WriteLn('c88.20');
      except
        on E: Exception do begin
          WriteLn('c88.22 ', E.Message);
          if W1 < 1 then raise Exception.Create('c88.21');
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c88.24 ', E.Message);
        if N < 2 then raise Exception.Create('c88.23');
      end;
    end;
  until W1 >= 0;
  WriteLn('c88.25');
end;
procedure C88;
var V {:Integer};
begin
  WriteLn('case 88');
  try
    C88P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C88P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C88P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C89F0(N: Integer): Integer; forward;
function C89F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    Result := Result + 6;
    C89F0(N - 2);
  finally
    WriteLn('c89.1');
  end;
  if N > 3 then raise Exception.Create('c89.2');
  for L1 := 0 to 1 do begin
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if L1 > 2 then begin Result := 25; Exit; end;
        if W3 > 4 then Exit;
      until W3 >= 3;
    until W2 >= 0;
    try
      try
        if L1 <> 3 then raise Exception.Create('c89.3');
        if Result < 4 then Exit;
      finally
        WriteLn('c89.4');
        if C89F0(N - 2) > 0 then WriteLn('c89.5');
      end;
    except
      WriteLn('c89.8');
      try
        WriteLn('c89.6 ', L1);
      except
        on E: Exception do begin
          WriteLn('c89.7 ', E.Message);
          if N > 0 then raise;
        end;
      end;
      if Result < 2 then Break;
    end;
  end;
end;
procedure C89;
var V {:Integer};
begin
  WriteLn('case 89');
  try
    V := C89F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C90P0(N: Integer); forward;
procedure C90P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    try
      if N <> 1 then raise Exception.Create('c90.1');
    finally
      WriteLn('c90.2');
    end;
  except
    WriteLn('c90.7');
    try
      C90P0(N - 2);
    finally
      WriteLn('c90.3');
    end;
    try
      try
        C90P0(N - 2);
      finally
        WriteLn('c90.4');
      end;
    except
      on E: Exception do begin
        WriteLn('c90.6 ', E.Message);
        WriteLn('c90.5');
      end;
    end;
  end;
  try
    try
      WriteLn('c90.8 ', N);
      if N > 0 then raise Exception.Create('c90.9');
    except
      on E: Exception do begin
        WriteLn('c90.11 ', E.Message);
        if N > 2 then raise Exception.Create('c90.10');
      end;
    end;
  finally
    WriteLn('c90.12');
    if N < 0 then raise Exception.Create('c90.13');
  end;
end;
procedure C90;
var V {:Integer};
begin
  WriteLn('case 90');
  try
    C90P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C91P0(N: Integer); forward;
procedure C91P0(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c91.1 base'); Exit; end;
  try
    C91P0(N - 1);
    for L2 := 0 to 3 do begin
      if L2 > 2 then raise Exception.Create('c91.2');
    end;
  finally
    WriteLn('c91.3');
    try
      WriteLn('c91.4 ', N);
    except
      on E: Exception do begin
        WriteLn('c91.8 ', E.Message);
        try
          WriteLn('c91.5 ', N);
          C91P0(N - 2);
        finally
          WriteLn('c91.6');
          WriteLn('c91.7 ', N);
        end;
      end;
    end;
    WriteLn('c91.9');
  end;
  WriteLn('c91.10 ', N);
  try
    try
      try
        if N > 2 then Exit;
      except
        on E: Exception do begin
          WriteLn('c91.11 ', E.Message);
          if N > 1 then Exit;
        end;
      end;
    finally
      WriteLn('c91.12');
      WriteLn('c91.13');
    end;
  finally
    WriteLn('c91.14');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c91.15 ', W2);
        WriteLn('c91.16 ', W2);
      except
        on E: Exception do begin
          WriteLn('c91.18 ', E.Message);
          if W2 > 2 then raise Exception.Create('c91.17');
        end;
      end;
    until W2 >= 2;
  end;
end;
procedure C91;
var V {:Integer};
begin
  WriteLn('case 91');
  try
    C91P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C92P0(N: Integer); forward;
//fpc: function C92F1(N: Integer): Integer; forward;
//fpc: function C92F2(N: Integer): Integer; forward;
procedure C92P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c92.1 base'); Exit; end;
  for L1 := 0 downto 1 do begin
    if N <> 1 then Exit;
    try
      for L3 := 0 to 3 do begin
        if L3 < 1 then raise Exception.Create('c92.2');
      end;
      if L1 < 3 then Exit;
    except
      on E: Exception do begin
        WriteLn('c92.3 ', E.Message);
      end;
    end;
  end;
  for L1 := 1 to 1 do begin
    for L2 := 1 to 0 do begin
      if L1 > 1 then Exit;
    end;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if W2 <> 1 then Exit;
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 > 2 then Break;
  until W1 >= 0;
end;
function C92F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  C92P0(N);
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    for L2 := 1 to 2 do begin
      if W1 > 0 then raise Exception.Create('c92.4');
    end;
  end;
end;
function C92F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  Result := Result + C92F1(N);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 > 3 then raise Exception.Create('c92.5');
    try
      C92P0(N);
    except
      on E: Exception do begin
        WriteLn('c92.9 ', E.Message);
        if Result > 3 then raise Exception.Create('c92.6');
        try
          if Result = 1 then Exit;
          Exit;
        except
          on E: Exception do begin
            WriteLn('c92.8 ', E.Message);
            WriteLn('c92.7 ', Result);
            Result := Result + 3;
          end;
        end;
      end;
    end;
  until W1 >= 0;
  for L1 := 0 downto 1 do begin
    if L1 <> 0 then Continue;
    if L1 < 2 then begin Result := 65; Exit; end;
  end;
end;
procedure C92;
var V {:Integer};
begin
  WriteLn('case 92');
  try
    V := C92F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C93P0(N: Integer); forward;
//fpc: function C93F1(N: Integer): Integer; forward;
//fpc: procedure C93P2(N: Integer); forward;
procedure C93P0(N {:Integer});
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    V := 1 * C93F1(N - 1);
    WriteLn('c93.1 ', V);
    WriteLn('c93.2 ', N);
  until W1 >= 3;
  if N = 0 then Exit;
  try
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if N > 2 then Exit;
    end;
  except
    on E: Exception do begin
      WriteLn('c93.4 ', E.Message);
      if N <> 0 then raise Exception.Create('c93.3');
    end;
  end;
end;
function C93F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if N < 1 then Exit;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      WriteLn('c93.5');
      try
        if W1 < 1 then raise Exception.Create('c93.6');
      except
        on E: Exception do begin
          WriteLn('c93.7 ', E.Message);
          C93F1(N - 1);
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c93.9 ', E.Message);
        if W1 = 0 then raise Exception.Create('c93.8');
      end;
    end;
    if W1 <> 4 then raise Exception.Create('c93.10');
  end;
end;
procedure C93P2(N {:Integer});
begin
  if N = 1 then Exit;
  if N > 3 then Exit;
  try
    C93P0(N);
  finally
    WriteLn('c93.11');
  end;
end;
procedure C93;
var V {:Integer};
begin
  WriteLn('case 93');
  try
    C93P2(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C94P0(N: Integer); forward;
procedure C94P0(N {:Integer});
begin
  if N <= 0 then Exit;
  C94P0(N - 1);
  try
    C94P0(N - 2);
    WriteLn('c94.1');
  finally
    WriteLn('c94.2');
  end;
end;
procedure C94;
var V {:Integer};
begin
  WriteLn('case 94');
  try
    C94P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C94P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C95F0(N: Integer): Integer; forward;
//fpc: function C95F1(N: Integer): Integer; forward;
function C95F0(N {:Integer}) {:Integer};
var L2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  if Result > 1 then Exit;
  Result := Result + 6;
  try
    if Result <> 1 then begin Result := 19; Exit; end;
    try
      Result := Result + C95F1(N - 2);
    finally
      WriteLn('c95.1');
    end;
  finally
    WriteLn('c95.2');
    try
      C95F0(N - 2);
    except
      on E: Exception do begin
        WriteLn('c95.4 ', E.Message);
        WriteLn('c95.3');
      end;
    end;
    for L2 := 0 downto 0 do begin
      WriteLn('c95.5 ', N);
    end;
  end;
end;
function C95F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if W1 > 4 then raise Exception.Create('c95.6');
    end;
    if Result = 0 then Break;
  end;
  if Result > 3 then begin Result := 86; Exit; end;
  try
    if N > 1 then begin Result := 31; Exit; end;
    try
      if N = 2 then Exit;
    except
      WriteLn('c95.7');
      if Result < 0 then begin Result := 42; Exit; end;
    end;
  except
    on E: Exception do begin
      WriteLn('c95.17 ', E.Message);
      try
        WriteLn('c95.8 ', Result);
      finally
        WriteLn('c95.9');
        try
          if N > 1 then raise Exception.Create('c95.10');
          Result := Result + C95F1(N - 1);
        finally
          WriteLn('c95.11');
          if C95F0(N - 1) > 3 then WriteLn('c95.12');
          WriteLn('c95.13 ', Result);
        end;
        try
          if Result < 3 then raise Exception.Create('c95.14');
          WriteLn('c95.15');
        finally
          WriteLn('c95.16');
        end;
      end;
    end;
  end;
end;
procedure C95;
var V {:Integer};
begin
  WriteLn('case 95');
  try
    V := C95F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C95F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C96P0(N: Integer); forward;
procedure C96P0(N {:Integer});
begin
  WriteLn('c96.1 ', N);
  if N <> 2 then Exit;
end;
procedure C96;
var V {:Integer};
begin
  WriteLn('case 96');
  try
    C96P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C96P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C96P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C97F0(N: Integer): Integer; forward;
//fpc: function C97F1(N: Integer): Integer; forward;
//fpc: procedure C97P2(N: Integer); forward;
function C97F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if N > 4 then Exit;
  for L1 := 0 to 2 do begin
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N < 3 then begin Result := 51; Exit; end;
    until W2 >= 1;
  end;
end;
function C97F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    if Result <> 2 then raise Exception.Create('c97.1');
    Result := Result + 8;
  except
    WriteLn('c97.3');
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 2;
        Result := Result + 9;
      until W3 >= 3;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        C97P2(N - 2);
        Result := Result + 9;
      end;
    except
      WriteLn('c97.2');
      if N > 2 then begin Result := 93; Exit; end;
    end;
  end;
  if C97F1(N - 2) > 4 then WriteLn('c97.4');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      WriteLn('c97.5 ', W2);
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        WriteLn('c97.6 ', W2);
      end;
      WriteLn('c97.7');
    until W2 >= 2;
  until W1 >= 1;
end;
procedure C97P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c97.8 base'); Exit; end;
  if N > 4 then Exit;
  try
    if C97F1(N) > 1 then WriteLn('c97.9');
  except
    on E: Exception do begin
      WriteLn('c97.10 ', E.Message);
    end;
  end;
end;
procedure C97;
var V {:Integer};
begin
  WriteLn('case 97');
  try
    V := C97F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C98P0(N: Integer); forward;
//fpc: procedure C98P1(N: Integer); forward;
//fpc: function C98F2(N: Integer): Integer; forward;
procedure C98P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c98.1');
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      try
        C98P0(N - 2);
        if W1 = 4 then Break;
      finally
        WriteLn('c98.2');
        C98P0(N - 2);
      end;
      if W1 < 0 then Break;
    except
      on E: Exception do begin
        WriteLn('c98.3 ', E.Message);
      end;
    end;
  end;
end;
procedure C98P1(N {:Integer});
begin
  if N <> 2 then Exit;
  WriteLn('c98.4 ', N);
  WriteLn('c98.5');
end;
function C98F2(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  C98P1(N);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if W1 = 0 then begin Result := 33; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c98.6 ', E.Message);
        if N < 0 then Break;
      end;
    end;
  until W1 >= 1;
  Result := Result + 9;
end;
procedure C98;
var V {:Integer};
begin
  WriteLn('case 98');
  try
    C98P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C98F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C98P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C99F0(N: Integer): Integer; forward;
function C99F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    Result := Result + 5;
  finally
    WriteLn('c99.1');
    for L2 := 0 to 0 do begin
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if Result < 4 then Continue;
      until W3 >= 3;
    end;
    try
      try
        Result := Result + 5;
        Result := Result + 9;
      finally
        WriteLn('c99.2');
        if C99F0(N - 2) > 1 then WriteLn('c99.3');
      end;
      if N = 2 then raise Exception.Create('c99.4');
    finally
      WriteLn('c99.5');
    end;
  end;
  try
    Result := Result + C99F0(N - 1);
    if N = 0 then Exit;
  finally
    WriteLn('c99.6');
    WriteLn('c99.7 ', N);
  end;
  for L1 := 1 to 3 do begin
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N = 3 then Exit;
      WriteLn('c99.8 ', N);
    until W2 >= 1;
    if L1 > 0 then begin Result := 48; Exit; end;
  end;
end;
procedure C99;
var V {:Integer};
begin
  WriteLn('case 99');
  try
    V := C99F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C100F0(N: Integer): Integer; forward;
function C100F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if Result > 2 then begin Result := 67; Exit; end;
  if Result = 0 then raise Exception.Create('c100.1');
  for L1 := 0 to 1 do begin
    if N < 3 then raise Exception.Create('c100.2');
    if N = 4 then Break;
  end;
end;
procedure C100;
var V {:Integer};
begin
  WriteLn('case 100');
  try
    V := C100F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C100F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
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
