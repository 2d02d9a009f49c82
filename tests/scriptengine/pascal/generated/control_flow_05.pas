uses SysUtils;
//fpc: function C201F0(N: Integer): Integer; forward;
function C201F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  C201F0(N - 1);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N < 3 then Break;
    try
      if W1 <> 1 then Continue;
      Result := Result + 3;
    finally
      WriteLn('c201.1');
      Result := Result + 9;
    end;
  until W1 >= 1;
  if N = 3 then begin Result := 76; Exit; end;
end;
procedure C201;
var V {:Integer};
begin
  WriteLn('case 201');
  try
    V := C201F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C201F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C201F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C202P0(N: Integer); forward;
//fpc: function C202F1(N: Integer): Integer; forward;
procedure C202P0(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c202.1 base'); Exit; end;
  try
    try
      try
        C202P0(N - 2);
        if N = 0 then raise Exception.Create('c202.2');
      finally
        WriteLn('c202.3');
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 > 2 then Exit;
      until W3 >= 2;
    except
      on E: Exception do begin
        WriteLn('c202.7 ', E.Message);
        try
          Exit;
        finally
          WriteLn('c202.4');
          if N = 0 then raise Exception.Create('c202.5');
          if N <> 0 then raise Exception.Create('c202.6');
        end;
        if N = 0 then Exit;
      end;
    end;
  finally
    WriteLn('c202.8');
    WriteLn('c202.9');
  end;
  try
    try
      try
        if N < 4 then raise Exception.Create('c202.10');
        C202P0(N - 2);
      except
        on E: Exception do begin
          WriteLn('c202.12 ', E.Message);
          WriteLn('c202.11 ', N);
          if N <> 3 then Exit;
        end;
      end;
      for L3 := 0 to 0 do begin
        WriteLn('c202.13 ', L3);
      end;
    except
      on E: Exception do begin
        WriteLn('c202.15 ', E.Message);
        WriteLn('c202.14 ', N);
      end;
    end;
    WriteLn('c202.16');
  except
    on E: Exception do begin
      WriteLn('c202.19 ', E.Message);
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          if W2 > 4 then Break;
        finally
          WriteLn('c202.17');
          if W2 <> 3 then raise Exception.Create('c202.18');
        end;
      end;
    end;
  end;
end;
function C202F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  C202P0(N - 1);
  C202P0(N);
end;
procedure C202;
var V {:Integer};
begin
  WriteLn('case 202');
  try
    V := C202F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C202P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C203P0(N: Integer); forward;
//fpc: function C203F1(N: Integer): Integer; forward;
//fpc: procedure C203P2(N: Integer); forward;
procedure C203P0(N {:Integer});
begin
  if N <> 4 then raise Exception.Create('c203.1');
  if N = 2 then raise Exception.Create('c203.2');
  C203P2(N - 1);
end;
function C203F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if W1 < 3 then Continue;
    finally
      WriteLn('c203.3');
    end;
  until W1 >= 1;
  Result := Result + 5;
end;
procedure C203P2(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N < 0 then Exit;
    try
      C203P0(N - 1);
      Exit;
    except
      on E: Exception do begin
        WriteLn('c203.4 ', E.Message);
      end;
    end;
  finally
    WriteLn('c203.5');
  end;
  try
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 < 0 then Continue;
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N < 2 then Break;
      until W3 >= 3;
    except
      WriteLn('c203.7');
      C203P0(N - 1);
      if N = 4 then raise Exception.Create('c203.6');
    end;
    for L2 := 0 to 1 do begin
      for L3 := 1 downto 0 do begin
        if L3 < 1 then raise Exception.Create('c203.8');
      end;
      WriteLn('c203.9 ', N);
    end;
  finally
    WriteLn('c203.10');
    try
      if N < 1 then raise Exception.Create('c203.11');
    finally
      WriteLn('c203.12');
      try
        WriteLn('c203.13 ', N);
        if N < 4 then raise Exception.Create('c203.14');
      except
        on E: Exception do begin
          WriteLn('c203.16 ', E.Message);
          WriteLn('c203.15 ', N);
          if N <> 1 then raise;
        end;
      end;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if N <> 4 then Continue;
        WriteLn('c203.17');
      end;
    end;
  end;
end;
procedure C203;
var V {:Integer};
begin
  WriteLn('case 203');
  try
    C203P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C204F0(N: Integer): Integer; forward;
//fpc: function C204F1(N: Integer): Integer; forward;
//fpc: function C204F2(N: Integer): Integer; forward;
function C204F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  V := C204F2(N - 2) + 2;
  WriteLn('c204.1 ', V);
  try
    if Result < 4 then raise Exception.Create('c204.2');
  except
    WriteLn('c204.3');
  end;
end;
function C204F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    try
      C204F1(N - 2);
      C204F0(N - 1);
    except
      on E: Exception do begin
        WriteLn('c204.12 ', E.Message);
        try
          WriteLn('c204.4');
        finally
          WriteLn('c204.5');
          WriteLn('c204.6 ', N);
          WriteLn('c204.7');
        end;
        try
          WriteLn('c204.8 ', N);
        finally
          WriteLn('c204.9');
          WriteLn('c204.10');
          if N < 2 then raise Exception.Create('c204.11');
        end;
      end;
    end;
    Exit;
  finally
    WriteLn('c204.13');
    WriteLn('c204.14 ', N);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c204.15 ', N);
    until W2 >= 2;
  end;
  try
    try
      try
        Result := Result + 2;
        Exit;
      finally
        WriteLn('c204.16');
        WriteLn('c204.17 ', Result);
      end;
      if N < 1 then begin Result := 78; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c204.18 ', E.Message);
      end;
    end;
    try
      try
        WriteLn('c204.19 ', N);
        Result := Result + 6;
      finally
        WriteLn('c204.20');
        WriteLn('c204.21 ', Result);
      end;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        WriteLn('c204.22 ', N);
        WriteLn('c204.23 ', N);
      end;
    finally
      WriteLn('c204.24');
    end;
  finally
    WriteLn('c204.25');
  end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      if W1 < 2 then raise Exception.Create('c204.26');
      if Result <> 1 then raise Exception.Create('c204.27');
    except
      on E: Exception do begin
        WriteLn('c204.29 ', E.Message);
        WriteLn('c204.28 ', Result);
      end;
    end;
    try
      if Result < 4 then begin Result := 50; Exit; end;
    except
      WriteLn('c204.30');
      Exit;
    end;
  end;
end;
function C204F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  for L1 := 0 to 0 do begin
    if C204F1(N) > 0 then WriteLn('c204.31');
    if Result = 3 then Continue;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if W1 <> 1 then Continue;
      finally
        WriteLn('c204.32');
      end;
      if W1 = 3 then Exit;
    finally
      WriteLn('c204.33');
      Result := Result + 6;
      C204F0(N);
    end;
    if N < 3 then raise Exception.Create('c204.34');
  until W1 >= 1;
end;
procedure C204;
var V {:Integer};
begin
  WriteLn('case 204');
  try
    V := C204F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C204F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C205F0(N: Integer): Integer; forward;
//fpc: function C205F1(N: Integer): Integer; forward;
//fpc: function C205F2(N: Integer): Integer; forward;
function C205F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if Result < 3 then begin Result := 88; Exit; end;
  try
    if Result > 0 then raise Exception.Create('c205.1');
  finally
    WriteLn('c205.2');
  end;
end;
function C205F1(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if Result <> 3 then begin Result := 91; Exit; end;
  try
    if Result = 1 then raise Exception.Create('c205.3');
    try
      if C205F0(N - 1) > 0 then WriteLn('c205.4');
    except
      on E: Exception do begin
        WriteLn('c205.9 ', E.Message);
        if C205F0(N - 1) > 1 then WriteLn('c205.5');
        try
          WriteLn('c205.6 ', Result);
        finally
          WriteLn('c205.7');
          WriteLn('c205.8 ', N);
        end;
      end;
    end;
  except
    WriteLn('c205.10');
  end;
end;
function C205F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 < 4 then begin Result := 65; Exit; end;
      until W3 >= 1;
    except
      on E: Exception do begin
        WriteLn('c205.11 ', E.Message);
        if N = 4 then Exit;
        if N < 0 then Exit;
      end;
    end;
  finally
    WriteLn('c205.12');
    try
      WriteLn('c205.13 ', N);
      try
        WriteLn('c205.14 ', Result);
        Result := Result + C205F0(N - 1);
      except
        WriteLn('c205.15');
      end;
    finally
      WriteLn('c205.16');
      for L3 := 0 to 0 do begin
        if N = 0 then raise Exception.Create('c205.17');
      end;
      for L3 := 1 to 0 do begin
        V := C205F0(N) + 2;
        WriteLn('c205.18 ', V);
      end;
    end;
  end;
  WriteLn('c205.19');
  for L1 := 1 to 3 do begin
    WriteLn('c205.20 ', Result);
  end;
end;
procedure C205;
var V {:Integer};
begin
  WriteLn('case 205');
  try
    V := C205F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C205F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C205F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C206P0(N: Integer); forward;
//fpc: function C206F1(N: Integer): Integer; forward;
//fpc: procedure C206P2(N: Integer); forward;
procedure C206P0(N {:Integer});
var W2 {:Integer};
begin
  if N = 1 then Exit;
  try
    if N > 1 then Exit;
    if N < 2 then raise Exception.Create('c206.1');
  finally
    WriteLn('c206.2');
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      if W2 < 4 then raise Exception.Create('c206.3');
      if W2 < 2 then raise Exception.Create('c206.4');
    end;
  end;
  Exit;
end;
function C206F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if Result < 3 then begin Result := 29; Exit; end;
  try
    if N <> 2 then begin Result := 12; Exit; end;
    if C206F1(N - 2) > 1 then WriteLn('c206.5');
  finally
    WriteLn('c206.6');
    try
      for L3 := 0 downto 0 do begin
        WriteLn('c206.7 ', L3);
      end;
      V := C206F1(N - 2) + 3;
      WriteLn('c206.8 ', V);
    except
      on E: Exception do begin
        WriteLn('c206.9 ', E.Message);
      end;
    end;
  end;
end;
procedure C206P2(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    for L2 := 1 to 3 do begin
      if N < 0 then Exit;
    end;
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if N > 0 then Exit;
        if C206F1(N - 1) > 3 then WriteLn('c206.10');
      end;
      WriteLn('c206.11 ', N);
    finally
      WriteLn('c206.12');
    end;
  except
    on E: Exception do begin
      WriteLn('c206.14 ', E.Message);
      Exit;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        for L3 := 1 to 2 do begin
          C206P0(N - 1);
          if L3 > 0 then Exit;
        end;
        WriteLn('c206.13');
      until W2 >= 1;
    end;
  end;
  try
    for L2 := 1 downto 1 do begin
      try
        if L2 > 0 then Break;
      finally
        WriteLn('c206.15');
      end;
      try
        WriteLn('c206.16 ', L2);
        WriteLn('c206.17 ', L2);
      except
        on E: Exception do begin
          WriteLn('c206.18 ', E.Message);
          if N = 0 then Continue;
        end;
      end;
    end;
  finally
    WriteLn('c206.19');
    WriteLn('c206.20 ', N);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c206.21 ', N);
    until W2 >= 3;
  end;
end;
procedure C206;
var V {:Integer};
begin
  WriteLn('case 206');
  try
    C206P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C206P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C206P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C207F0(N: Integer): Integer; forward;
//fpc: procedure C207P1(N: Integer); forward;
//fpc: procedure C207P2(N: Integer); forward;
function C207F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  try
    WriteLn('c207.1 ', Result);
    for L2 := 1 to 3 do begin
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C207P1(N - 1);
      until W3 >= 2;
    end;
  except
    WriteLn('c207.9');
    try
      WriteLn('c207.2 ', N);
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if N <> 3 then Continue;
        C207P1(N - 2);
      end;
    except
      on E: Exception do begin
        WriteLn('c207.3 ', E.Message);
      end;
    end;
    try
      Result := Result + 1;
      try
        if Result <> 3 then begin Result := 81; Exit; end;
        WriteLn('c207.4 ', Result);
      finally
        WriteLn('c207.5');
      end;
    except
      on E: Exception do begin
        WriteLn('c207.8 ', E.Message);
        try
          if Result = 0 then Exit;
        finally
          WriteLn('c207.6');
          WriteLn('c207.7 ', N);
        end;
      end;
    end;
  end;
  try
    if N < 0 then begin Result := 86; Exit; end;
    Exit;
  except
    on E: Exception do begin
      WriteLn('c207.17 ', E.Message);
      try
        try
          WriteLn('c207.10');
          WriteLn('c207.11');
        finally
          WriteLn('c207.12');
          WriteLn('c207.13 ', Result);
          WriteLn('c207.14 ', N);
        end;
      except
        on E: Exception do begin
          WriteLn('c207.15 ', E.Message);
        end;
      end;
      try
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          if N = 3 then Continue;
        end;
      finally
        WriteLn('c207.16');
        Result := Result + 6;
      end;
    end;
  end;
  for L1 := 0 to 1 do begin
    WriteLn('c207.18 ', L1);
    if N < 3 then Break;
  end;
end;
procedure C207P1(N {:Integer});
var L1 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 1 do begin
    C207P1(N - 1);
    try
      V := 3 * C207F0(N);
      WriteLn('c207.19 ', V);
    finally
      WriteLn('c207.20');
    end;
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      try
        if W1 <> 2 then Continue;
        if W1 > 0 then raise Exception.Create('c207.21');
      finally
        WriteLn('c207.22');
        WriteLn('c207.23 ', W1);
        WriteLn('c207.24');
      end;
      WriteLn('c207.25 ', N);
    except
      on E: Exception do begin
        WriteLn('c207.29 ', E.Message);
        if N > 1 then raise Exception.Create('c207.26');
        try
          if N > 3 then Continue;
          if W1 <> 2 then raise Exception.Create('c207.27');
        finally
          WriteLn('c207.28');
        end;
      end;
    end;
  end;
end;
procedure C207P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c207.30 base'); Exit; end;
  try
    WriteLn('c207.31');
    WriteLn('c207.32 ', N);
  except
    on E: Exception do begin
      WriteLn('c207.33 ', E.Message);
    end;
  end;
  Exit;
end;
procedure C207;
var V {:Integer};
begin
  WriteLn('case 207');
  try
    C207P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C208F0(N: Integer): Integer; forward;
//fpc: function C208F1(N: Integer): Integer; forward;
function C208F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if Result = 1 then Exit;
  finally
    WriteLn('c208.1');
  end;
  try
    if N = 2 then begin Result := 69; Exit; end;
  finally
    WriteLn('c208.2');
  end;
  WriteLn('c208.3');
end;
function C208F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  for L1 := 1 to 3 do begin
    if N < 0 then Continue;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      for L3 := 0 downto 1 do begin
        V := C208F0(N) + 0;
        WriteLn('c208.4 ', V);
        WriteLn('c208.5 ', L3);
      end;
    until W2 >= 0;
  end;
  try
    WriteLn('c208.6 ', N);
    if N < 3 then raise Exception.Create('c208.7');
  finally
    WriteLn('c208.8');
    try
      Result := Result + 9;
      try
        if N > 4 then raise Exception.Create('c208.9');
        Result := Result + 6;
      finally
        WriteLn('c208.10');
      end;
    except
      WriteLn('c208.13');
      try
        if Result <> 2 then raise Exception.Create('c208.11');
      except
        on E: Exception do begin
          WriteLn('c208.12 ', E.Message);
        end;
      end;
    end;
    Result := Result + 9;
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    for L2 := 1 to 1 do begin
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if L2 > 4 then begin Result := 68; Exit; end;
        if C208F1(N - 2) > 2 then WriteLn('c208.14');
      end;
    end;
  end;
end;
procedure C208;
var V {:Integer};
begin
  WriteLn('case 208');
  try
    V := C208F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C209F0(N: Integer): Integer; forward;
function C209F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if Result = 1 then Exit;
  if N <> 0 then Exit;
  try
    if Result <> 1 then begin Result := 97; Exit; end;
    if Result > 2 then raise Exception.Create('c209.1');
  except
    on E: Exception do begin
      WriteLn('c209.2 ', E.Message);
    end;
  end;
end;
procedure C209;
var V {:Integer};
begin
  WriteLn('case 209');
  try
    V := C209F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C210P0(N: Integer); forward;
//fpc: function C210F1(N: Integer): Integer; forward;
procedure C210P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c210.1 base'); Exit; end;
  if C210F1(N - 2) > 3 then WriteLn('c210.2');
  try
    C210P0(N - 2);
    try
      WriteLn('c210.3 ', N);
    except
      on E: Exception do begin
        WriteLn('c210.4 ', E.Message);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c210.5 ', E.Message);
    end;
  end;
  WriteLn('c210.6 ', N);
end;
function C210F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    WriteLn('c210.7');
  end;
  if N > 1 then Exit;
  try
    C210P0(N - 1);
    try
      try
        C210P0(N);
        Result := Result + 6;
      except
        on E: Exception do begin
          WriteLn('c210.8 ', E.Message);
        end;
      end;
      try
        WriteLn('c210.9 ', N);
      except
        on E: Exception do begin
          WriteLn('c210.11 ', E.Message);
          Result := Result + 1;
          if N = 1 then raise Exception.Create('c210.10');
        end;
      end;
    finally
      WriteLn('c210.12');
    end;
  finally
    WriteLn('c210.13');
    WriteLn('c210.14');
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      WriteLn('c210.15 ', N);
      try
        Result := Result + 8;
        if Result = 4 then Continue;
      except
        WriteLn('c210.17');
        if W2 = 3 then Break;
        WriteLn('c210.16 ', W2);
      end;
    end;
  end;
end;
procedure C210;
var V {:Integer};
begin
  WriteLn('case 210');
  try
    C210P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C210P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C210F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C211P0(N: Integer); forward;
procedure C211P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      C211P0(N - 1);
      try
        if W2 = 3 then raise Exception.Create('c211.1');
      finally
        WriteLn('c211.2');
        if W2 < 0 then raise Exception.Create('c211.3');
        WriteLn('c211.4');
      end;
    end;
  until W1 >= 3;
  try
    C211P0(N - 1);
    if N < 3 then Exit;
  finally
    WriteLn('c211.5');
    try
      WriteLn('c211.6 ', N);
      try
        if N < 2 then raise Exception.Create('c211.7');
        WriteLn('c211.8 ', N);
      except
        on E: Exception do begin
          WriteLn('c211.9 ', E.Message);
        end;
      end;
    except
      WriteLn('c211.11');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c211.10 ', N);
      until W3 >= 3;
    end;
    WriteLn('c211.12 ', N);
  end;
end;
procedure C211;
var V {:Integer};
begin
  WriteLn('case 211');
  try
    C211P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C211P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C212P0(N: Integer); forward;
//fpc: procedure C212P1(N: Integer); forward;
procedure C212P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c212.1 base'); Exit; end;
  for L1 := 1 to 1 do begin
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      try
        if L1 = 4 then raise Exception.Create('c212.2');
      finally
        WriteLn('c212.3');
        WriteLn('c212.4 ', N);
        C212P1(N - 2);
      end;
      C212P1(N - 2);
    end;
    for L2 := 1 to 1 do begin
      if L2 = 3 then Break;
    end;
  end;
  WriteLn('c212.5');
  try
    try
      try
        Exit;
      finally
        WriteLn('c212.6');
        if N > 4 then raise Exception.Create('c212.7');
      end;
    finally
      WriteLn('c212.8');
    end;
  except
    WriteLn('c212.9');
  end;
end;
procedure C212P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C212P1(N - 2);
        if W2 <> 4 then Break;
      finally
        WriteLn('c212.10');
        WriteLn('c212.11');
      end;
    until W2 >= 1;
    if N = 3 then Exit;
  except
    on E: Exception do begin
      WriteLn('c212.15 ', E.Message);
      for L2 := 0 to 2 do begin
        C212P1(N - 1);
      end;
      try
        if N < 1 then raise Exception.Create('c212.12');
      except
        WriteLn('c212.14');
        if N <> 3 then raise Exception.Create('c212.13');
        if N <> 4 then Exit;
      end;
    end;
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if N < 3 then Continue;
      if W1 = 2 then raise Exception.Create('c212.16');
    except
      on E: Exception do begin
        WriteLn('c212.17 ', E.Message);
      end;
    end;
    try
      try
        WriteLn('c212.18');
        if W1 <> 0 then Exit;
      finally
        WriteLn('c212.19');
        WriteLn('c212.20');
      end;
    except
      on E: Exception do begin
        WriteLn('c212.21 ', E.Message);
      end;
    end;
  end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    WriteLn('c212.22');
    try
      if W1 <> 3 then raise Exception.Create('c212.23');
    except
      on E: Exception do begin
        WriteLn('c212.24 ', E.Message);
      end;
    end;
  end;
end;
procedure C212;
var V {:Integer};
begin
  WriteLn('case 212');
  try
    C212P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C212P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C212P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C213P0(N: Integer); forward;
//fpc: function C213F1(N: Integer): Integer; forward;
//fpc: function C213F2(N: Integer): Integer; forward;
procedure C213P0(N {:Integer});
var V {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    V := 3 * C213F2(N - 2);
    WriteLn('c213.1 ', V);
    if N <> 0 then raise Exception.Create('c213.2');
  until W1 >= 0;
  WriteLn('c213.3 ', N);
end;
function C213F1(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 0;
  if N < 2 then begin Result := 20; Exit; end;
  V := C213F2(N - 2) + 3;
  WriteLn('c213.4 ', V);
end;
function C213F2(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    if Result = 0 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 > 2 then Continue;
    until W2 >= 1;
  finally
    WriteLn('c213.5');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 <> 0 then Break;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C213F2(N - 1);
        WriteLn('c213.6 ', Result);
      until W3 >= 0;
    until W2 >= 1;
    try
      try
        if Result = 1 then raise Exception.Create('c213.7');
        if Result < 4 then raise Exception.Create('c213.8');
      finally
        WriteLn('c213.9');
        Result := Result + 3;
        Result := Result + 2;
      end;
      try
        WriteLn('c213.10');
      finally
        WriteLn('c213.11');
        if N = 4 then raise Exception.Create('c213.12');
      end;
    except
      on E: Exception do begin
        WriteLn('c213.17 ', E.Message);
        try
          Result := Result + C213F2(N - 1);
        except
          WriteLn('c213.14');
          if Result > 3 then raise;
          WriteLn('c213.13 ', Result);
        end;
        try
          Result := Result + 1;
          Result := Result + 6;
        except
          WriteLn('c213.16');
          Result := Result + 6;
          WriteLn('c213.15');
        end;
      end;
    end;
  end;
  if N < 4 then begin Result := 91; Exit; end;
  WriteLn('c213.18 ', Result);
end;
procedure C213;
var V {:Integer};
begin
  WriteLn('case 213');
  try
    V := C213F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C213P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C213P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C214F0(N: Integer): Integer; forward;
function C214F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 <> 2 then Exit;
  until W1 >= 0;
  for L1 := 1 to 3 do begin
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      WriteLn('c214.1 ', N);
      WriteLn('c214.2 ', N);
    end;
    WriteLn('c214.3');
  end;
end;
procedure C214;
var V {:Integer};
begin
  WriteLn('case 214');
  try
    V := C214F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C214F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C214F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C215P0(N: Integer); forward;
//fpc: procedure C215P1(N: Integer); forward;
procedure C215P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  if N = 1 then Exit;
  WriteLn('c215.1 ', N);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if N = 2 then Break;
    finally
      WriteLn('c215.2');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 > 1 then Break;
      until W3 >= 0;
    end;
    C215P0(N - 1);
  until W1 >= 2;
end;
procedure C215P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  if N > 1 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      C215P0(N);
      if W1 <> 1 then Exit;
    except
      on E: Exception do begin
        WriteLn('c215.3 ', E.Message);
      end;
    end;
  end;
  if N = 1 then Exit;
end;
procedure C215;
var V {:Integer};
begin
  WriteLn('case 215');
  try
    C215P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C216F0(N: Integer): Integer; forward;
function C216F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  C216F0(N - 2);
  WriteLn('c216.1 ', Result);
  if Result < 0 then Exit;
end;
procedure C216;
var V {:Integer};
begin
  WriteLn('case 216');
  try
    V := C216F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C216F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C216F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C217F0(N: Integer): Integer; forward;
//fpc: procedure C217P1(N: Integer); forward;
function C217F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  Exit;
  for L1 := 2 downto 0 do begin
    if N < 1 then Continue;
    if Result <> 1 then raise Exception.Create('c217.1');
  end;
end;
procedure C217P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c217.2 base'); Exit; end;
  WriteLn('c217.3 ', N);
  C217P1(N - 1);
  C217P1(N - 2);
end;
procedure C217;
var V {:Integer};
begin
  WriteLn('case 217');
  try
    V := C217F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C218P0(N: Integer); forward;
//fpc: function C218F1(N: Integer): Integer; forward;
//fpc: function C218F2(N: Integer): Integer; forward;
procedure C218P0(N {:Integer});
begin
  if N > 3 then Exit;
  if N <> 2 then raise Exception.Create('c218.1');
end;
function C218F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if Result = 0 then Exit;
    try
      if N = 2 then Continue;
      try
        if W1 = 0 then raise Exception.Create('c218.2');
        C218P0(N);
      finally
        WriteLn('c218.3');
        C218P0(N);
        WriteLn('c218.4 ', N);
      end;
    except
      on E: Exception do begin
        WriteLn('c218.6 ', E.Message);
        try
          if Result <> 3 then Continue;
        finally
          WriteLn('c218.5');
        end;
      end;
    end;
  until W1 >= 0;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      if Result < 4 then raise Exception.Create('c218.7');
    finally
      WriteLn('c218.8');
    end;
  end;
end;
function C218F2(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  WriteLn('c218.9 ', Result);
  try
    try
      Exit;
      Result := Result + 5;
    except
      on E: Exception do begin
        WriteLn('c218.10 ', E.Message);
      end;
    end;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 9;
      until W3 >= 3;
      try
        Exit;
        Exit;
      finally
        WriteLn('c218.11');
      end;
    except
      WriteLn('c218.12');
    end;
  except
    WriteLn('c218.13');
  end;
end;
procedure C218;
var V {:Integer};
begin
  WriteLn('case 218');
  try
    V := C218F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C219F0(N: Integer): Integer; forward;
function C219F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  try
    WriteLn('c219.1 ', N);
    if N <> 2 then Exit;
  except
    on E: Exception do begin
      WriteLn('c219.8 ', E.Message);
      try
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          if N = 3 then Exit;
          if W3 <> 3 then raise Exception.Create('c219.2');
        end;
      except
        WriteLn('c219.3');
      end;
      try
        if Result <> 1 then Exit;
        if N <> 0 then begin Result := 61; Exit; end;
      except
        on E: Exception do begin
          WriteLn('c219.7 ', E.Message);
          try
            Result := Result + 7;
          finally
            WriteLn('c219.4');
            WriteLn('c219.5 ', N);
            WriteLn('c219.6');
          end;
        end;
      end;
    end;
  end;
  for L1 := 2 downto 1 do begin
    if L1 <> 3 then Break;
  end;
end;
procedure C219;
var V {:Integer};
begin
  WriteLn('case 219');
  try
    V := C219F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C220P0(N: Integer); forward;
//fpc: function C220F1(N: Integer): Integer; forward;
procedure C220P0(N {:Integer});
var L2 {:Integer};
begin
  try
    WriteLn('c220.1');
  except
    on E: Exception do begin
      WriteLn('c220.3 ', E.Message);
      for L2 := 0 downto 1 do begin
        if N <> 3 then Continue;
      end;
      try
        if N = 3 then Exit;
      except
        on E: Exception do begin
          WriteLn('c220.2 ', E.Message);
        end;
      end;
    end;
  end;
  try
    if N > 2 then raise Exception.Create('c220.4');
  except
    WriteLn('c220.5');
  end;
  if N > 3 then raise Exception.Create('c220.6');
end;
function C220F1(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  C220P0(N - 1);
  try
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        WriteLn('c220.7');
      end;
      Result := Result + 2;
    finally
      WriteLn('c220.8');
      try
        WriteLn('c220.9 ', N);
        WriteLn('c220.10 ', Result);
      except
        on E: Exception do begin
          WriteLn('c220.11 ', E.Message);
        end;
      end;
    end;
    C220F1(N - 2);
  finally
    WriteLn('c220.12');
  end;
  if N > 0 then raise Exception.Create('c220.13');
end;
procedure C220;
var V {:Integer};
begin
  WriteLn('case 220');
  try
    C220P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C220F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C220P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C221P0(N: Integer); forward;
//fpc: function C221F1(N: Integer): Integer; forward;
procedure C221P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c221.1 base'); Exit; end;
  Exit;
  C221P0(N - 2);
  if N <> 2 then Exit;
end;
function C221F1(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    C221P0(N - 1);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c221.2 ', W1);
    until W2 >= 2;
  end;
  try
    if N <> 1 then raise Exception.Create('c221.3');
  except
    WriteLn('c221.4');
    if N <> 4 then raise;
  end;
  try
    Exit;
  finally
    WriteLn('c221.5');
    try
      V := C221F1(N - 2) + 1;
      WriteLn('c221.6 ', V);
    finally
      WriteLn('c221.7');
      try
        WriteLn('c221.8');
      except
        on E: Exception do begin
          WriteLn('c221.9 ', E.Message);
          Result := Result + 6;
        end;
      end;
    end;
  end;
end;
procedure C221;
var V {:Integer};
begin
  WriteLn('case 221');
  try
    V := C221F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C221P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C222P0(N: Integer); forward;
//fpc: function C222F1(N: Integer): Integer; forward;
//fpc: procedure C222P2(N: Integer); forward;
procedure C222P0(N {:Integer});
var L1 {:Integer};
var V {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 1 to 2 do begin
    if N <> 3 then Continue;
  end;
  try
    V := 3 * C222F1(N - 1);
    WriteLn('c222.1 ', V);
  finally
    WriteLn('c222.2');
    V := C222F1(N - 2) + 2;
    WriteLn('c222.3 ', V);
  end;
end;
function C222F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if N < 4 then begin Result := 60; Exit; end;
  finally
    WriteLn('c222.4');
    C222P2(N - 1);
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c222.5 ', Result);
    for L2 := 0 to 2 do begin
      try
        V := C222F1(N - 1) + 2;
        WriteLn('c222.6 ', V);
        WriteLn('c222.7 ', L2);
      except
        WriteLn('c222.8');
        if W1 < 4 then raise;
      end;
    end;
  until W1 >= 2;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c222.9');
    try
      try
        WriteLn('c222.10');
      finally
        WriteLn('c222.11');
        WriteLn('c222.12 ', Result);
        if N <> 4 then raise Exception.Create('c222.13');
      end;
      try
        WriteLn('c222.14 ', W1);
      finally
        WriteLn('c222.15');
        WriteLn('c222.16');
      end;
    finally
      WriteLn('c222.17');
      try
        Result := Result + 6;
        Result := Result + 7;
      except
        WriteLn('c222.20');
        if W1 = 1 then raise Exception.Create('c222.18');
        WriteLn('c222.19');
      end;
      Result := Result + 6;
    end;
  until W1 >= 2;
end;
procedure C222P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c222.21 base'); Exit; end;
  if N < 0 then raise Exception.Create('c222.22');
  if N < 0 then raise Exception.Create('c222.23');
  if N = 1 then Exit;
end;
procedure C222;
var V {:Integer};
begin
  WriteLn('case 222');
  try
    C222P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C222P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C223F0(N: Integer): Integer; forward;
//fpc: procedure C223P1(N: Integer); forward;
function C223F0(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  C223P1(N - 2);
  if Result < 1 then Exit;
  try
    if Result > 2 then Exit;
    C223P1(N - 2);
  finally
    WriteLn('c223.1');
    try
      WriteLn('c223.2 ', N);
    except
      on E: Exception do begin
        WriteLn('c223.9 ', E.Message);
        try
          WriteLn('c223.3 ', Result);
          WriteLn('c223.4');
        finally
          WriteLn('c223.5');
          WriteLn('c223.6 ', Result);
          WriteLn('c223.7');
        end;
        WriteLn('c223.8 ', N);
      end;
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 > 3 then raise Exception.Create('c223.10');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c223.11 ', W3);
      until W3 >= 1;
    until W2 >= 0;
  end;
end;
procedure C223P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  if N > 4 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      C223P1(N - 1);
    finally
      WriteLn('c223.12');
    end;
  until W1 >= 1;
  C223P1(N - 1);
end;
procedure C223;
var V {:Integer};
begin
  WriteLn('case 223');
  try
    V := C223F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C223P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C223F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C224P0(N: Integer); forward;
procedure C224P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if N = 0 then Exit;
  for L1 := 0 to 1 do begin
    try
      if L1 = 2 then raise Exception.Create('c224.1');
      if L1 <> 0 then raise Exception.Create('c224.2');
    finally
      WriteLn('c224.3');
      for L3 := 0 to 2 do begin
        if N > 4 then raise Exception.Create('c224.4');
        WriteLn('c224.5 ', L1);
      end;
    end;
  end;
  try
    C224P0(N - 2);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C224P0(N - 2);
        if W2 <> 1 then raise Exception.Create('c224.6');
      except
        on E: Exception do begin
          WriteLn('c224.7 ', E.Message);
          if N = 4 then raise;
          if W2 < 1 then raise;
        end;
      end;
    until W2 >= 2;
  except
    on E: Exception do begin
      WriteLn('c224.8 ', E.Message);
    end;
  end;
end;
procedure C224;
var V {:Integer};
begin
  WriteLn('case 224');
  try
    C224P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C225F0(N: Integer): Integer; forward;
function C225F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  for L1 := 0 to 0 do begin
    V := C225F0(N - 2) + 2;
    WriteLn('c225.1 ', V);
    try
      try
        C225F0(N - 2);
        WriteLn('c225.2 ', Result);
      finally
        WriteLn('c225.3');
        WriteLn('c225.4 ', N);
        Result := Result + 7;
      end;
    except
      WriteLn('c225.5');
    end;
  end;
  try
    if N < 0 then raise Exception.Create('c225.6');
  except
    WriteLn('c225.8');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c225.7 ', Result);
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        Result := Result + 5;
        if Result < 3 then Continue;
      end;
    until W2 >= 2;
  end;
end;
procedure C225;
var V {:Integer};
begin
  WriteLn('case 225');
  try
    V := C225F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C226F0(N: Integer): Integer; forward;
//fpc: function C226F1(N: Integer): Integer; forward;
//fpc: procedure C226P2(N: Integer); forward;
function C226F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N = 3 then Break;
    try
      try
        if W1 > 1 then Exit;
      finally
        WriteLn('c226.1');
        if N <> 4 then raise Exception.Create('c226.2');
      end;
      WriteLn('c226.3');
    finally
      WriteLn('c226.4');
      WriteLn('c226.5 ', W1);
      V := C226F0(N - 2) + 0;
      WriteLn('c226.6 ', V);
    end;
  until W1 >= 1;
  for L1 := 2 downto 1 do begin
    if N <> 2 then Exit;
  end;
end;
function C226F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
begin
  Result := 2;
  for L1 := 0 downto 0 do begin
    try
      for L3 := 1 to 2 do begin
        if L3 = 2 then raise Exception.Create('c226.7');
      end;
    except
      on E: Exception do begin
        WriteLn('c226.8 ', E.Message);
        Result := Result + C226F0(N);
        if Result < 0 then Break;
      end;
    end;
  end;
  Result := Result + 1;
end;
procedure C226P2(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    WriteLn('c226.9');
  finally
    WriteLn('c226.10');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N < 4 then raise Exception.Create('c226.11');
        WriteLn('c226.12 ', W3);
      until W3 >= 3;
    until W2 >= 2;
    WriteLn('c226.13');
  end;
  C226F0(N - 1);
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if W1 <> 4 then Break;
    if W1 <> 4 then Continue;
  end;
end;
procedure C226;
var V {:Integer};
begin
  WriteLn('case 226');
  try
    C226P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C226F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C227F0(N: Integer): Integer; forward;
function C227F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    C227F0(N - 1);
  until W1 >= 1;
  WriteLn('c227.1 ', Result);
  try
    try
      if N = 1 then Exit;
      for L3 := 2 downto 0 do begin
        if N < 4 then Continue;
      end;
    finally
      WriteLn('c227.2');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if N > 4 then Continue;
      end;
      try
        WriteLn('c227.3 ', N);
      finally
        WriteLn('c227.4');
        Result := Result + 6;
      end;
    end;
    try
      Result := Result + 2;
      Result := Result + 4;
    except
      on E: Exception do begin
        WriteLn('c227.7 ', E.Message);
        Result := Result + C227F0(N - 2);
        try
          WriteLn('c227.5 ', N);
        except
          WriteLn('c227.6');
        end;
      end;
    end;
  finally
    WriteLn('c227.8');
  end;
end;
procedure C227;
var V {:Integer};
begin
  WriteLn('case 227');
  try
    V := C227F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C228F0(N: Integer): Integer; forward;
//fpc: function C228F1(N: Integer): Integer; forward;
//fpc: function C228F2(N: Integer): Integer; forward;
function C228F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if C228F1(N - 1) > 1 then WriteLn('c228.1');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        WriteLn('c228.2');
        if W1 > 3 then Break;
      finally
        WriteLn('c228.3');
        C228F2(N - 2);
      end;
    finally
      WriteLn('c228.4');
      for L3 := 1 to 3 do begin
        WriteLn('c228.5 ', L3);
      end;
    end;
    try
      try
        WriteLn('c228.6 ', N);
      finally
        WriteLn('c228.7');
      end;
    finally
      WriteLn('c228.8');
    end;
  until W1 >= 2;
  if N > 2 then raise Exception.Create('c228.9');
end;
function C228F1(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    Result := Result + C228F2(N - 1);
    if Result <> 3 then raise Exception.Create('c228.10');
  except
    on E: Exception do begin
      WriteLn('c228.15 ', E.Message);
      WriteLn('c228.11 ', Result);
      try
        V := C228F1(N - 1) + 3;
        WriteLn('c228.12 ', V);
        if N > 3 then raise Exception.Create('c228.13');
      finally
        WriteLn('c228.14');
      end;
    end;
  end;
  if Result <> 4 then Exit;
end;
function C228F2(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  Exit;
  if Result <> 0 then begin Result := 21; Exit; end;
  if C228F2(N - 2) > 0 then WriteLn('c228.16');
end;
procedure C228;
var V {:Integer};
begin
  WriteLn('case 228');
  try
    V := C228F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C228F2(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C229F0(N: Integer): Integer; forward;
//fpc: procedure C229P1(N: Integer); forward;
function C229F0(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    V := C229F0(N - 2) + 2;
    WriteLn('c229.1 ', V);
    try
      try
        if Result = 4 then begin Result := 34; Exit; end;
        WriteLn('c229.2 ', Result);
      except
        on E: Exception do begin
          WriteLn('c229.3 ', E.Message);
        end;
      end;
      if N <> 2 then begin Result := 17; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c229.5 ', E.Message);
        if Result = 2 then raise Exception.Create('c229.4');
      end;
    end;
  until W1 >= 2;
  C229P1(N - 1);
  WriteLn('c229.6 ', Result);
end;
procedure C229P1(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  WriteLn('c229.7');
  C229P1(N - 2);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if W1 <> 4 then Break;
        WriteLn('c229.8');
      except
        WriteLn('c229.11');
        WriteLn('c229.9');
        if C229F0(N - 1) > 3 then WriteLn('c229.10');
      end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N = 2 then Exit;
        if N > 2 then raise Exception.Create('c229.12');
      end;
    finally
      WriteLn('c229.13');
      for L3 := 0 to 0 do begin
        WriteLn('c229.14 ', L3);
      end;
    end;
  until W1 >= 1;
end;
procedure C229;
var V {:Integer};
begin
  WriteLn('case 229');
  try
    V := C229F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C230F0(N: Integer): Integer; forward;
function C230F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  WriteLn('c230.1 ', Result);
  try
    WriteLn('c230.2 ', Result);
    if Result > 4 then raise Exception.Create('c230.3');
  except
    on E: Exception do begin
      WriteLn('c230.7 ', E.Message);
      try
        try
          WriteLn('c230.4');
        except
          on E: Exception do begin
            WriteLn('c230.5 ', E.Message);
          end;
        end;
        Result := Result + 3;
      finally
        WriteLn('c230.6');
        Result := Result + 9;
      end;
      Exit;
    end;
  end;
  WriteLn('c230.8');
end;
procedure C230;
var V {:Integer};
begin
  WriteLn('case 230');
  try
    V := C230F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C231F0(N: Integer): Integer; forward;
//fpc: procedure C231P1(N: Integer); forward;
function C231F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N > 1 then begin Result := 64; Exit; end;
  Result := Result + 6;
end;
procedure C231P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c231.1 base'); Exit; end;
  try
    WriteLn('c231.2');
  except
    WriteLn('c231.3');
  end;
  WriteLn('c231.4');
end;
procedure C231;
var V {:Integer};
begin
  WriteLn('case 231');
  try
    C231P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C231P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C231P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C232P0(N: Integer); forward;
//fpc: procedure C232P1(N: Integer); forward;
//fpc: procedure C232P2(N: Integer); forward;
procedure C232P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c232.1 base'); Exit; end;
  try
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if W2 < 4 then raise Exception.Create('c232.2');
      if N <> 1 then Exit;
    end;
    if N <> 0 then Exit;
  finally
    WriteLn('c232.3');
  end;
  if N = 2 then raise Exception.Create('c232.4');
  try
    try
      C232P2(N - 1);
    finally
      WriteLn('c232.5');
    end;
    if N <> 0 then Exit;
  finally
    WriteLn('c232.6');
    WriteLn('c232.7 ', N);
    WriteLn('c232.8');
  end;
end;
procedure C232P1(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c232.9 base'); Exit; end;
  try
    try
      try
        if N > 1 then raise Exception.Create('c232.10');
        C232P1(N - 2);
      finally
        WriteLn('c232.11');
      end;
    except
      on E: Exception do begin
        WriteLn('c232.12 ', E.Message);
      end;
    end;
    C232P1(N - 2);
  except
    WriteLn('c232.26');
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N <> 4 then Continue;
      end;
      try
        WriteLn('c232.13');
        if N < 0 then raise Exception.Create('c232.14');
      finally
        WriteLn('c232.15');
        WriteLn('c232.16');
        WriteLn('c232.17 ', N);
      end;
    finally
      WriteLn('c232.18');
      try
        WriteLn('c232.19 ', N);
      except
        WriteLn('c232.20');
        if N = 4 then raise;
      end;
    end;
    try
      try
        WriteLn('c232.21');
        if N < 2 then Exit;
      except
        on E: Exception do begin
          WriteLn('c232.22 ', E.Message);
        end;
      end;
      Exit;
    finally
      WriteLn('c232.23');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 = 0 then raise Exception.Create('c232.24');
      until W3 >= 1;
      for L3 := 1 downto 0 do begin
        if L3 < 0 then raise Exception.Create('c232.25');
      end;
    end;
  end;
  if N > 4 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      WriteLn('c232.27');
      try
        if N > 1 then Continue;
      except
        WriteLn('c232.28');
        if W1 <> 1 then Exit;
      end;
    except
      WriteLn('c232.30');
      if N > 2 then raise Exception.Create('c232.29');
    end;
  until W1 >= 0;
end;
procedure C232P2(N {:Integer});
begin
  if N <= 0 then Exit;
  C232P2(N - 1);
  C232P1(N - 1);
end;
procedure C232;
var V {:Integer};
begin
  WriteLn('case 232');
  try
    C232P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C232P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C233P0(N: Integer); forward;
//fpc: procedure C233P1(N: Integer); forward;
//fpc: procedure C233P2(N: Integer); forward;
procedure C233P0(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
begin
  try
    C233P2(N - 2);
    C233P2(N - 1);
  finally
    WriteLn('c233.1');
    if N <> 2 then raise Exception.Create('c233.2');
  end;
  try
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        if N > 4 then Exit;
      finally
        WriteLn('c233.3');
      end;
    end;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      if W2 < 2 then Exit;
    end;
  except
    WriteLn('c233.5');
    WriteLn('c233.4 ', N);
    if N > 3 then raise;
  end;
  for L1 := 0 to 3 do begin
    try
      if L1 < 0 then Break;
    except
      on E: Exception do begin
        WriteLn('c233.13 ', E.Message);
        try
          WriteLn('c233.6 ', N);
          WriteLn('c233.7 ', N);
        except
          on E: Exception do begin
            WriteLn('c233.8 ', E.Message);
          end;
        end;
        try
          WriteLn('c233.9 ', L1);
        finally
          WriteLn('c233.10');
          if N = 4 then raise Exception.Create('c233.11');
          WriteLn('c233.12');
        end;
      end;
    end;
  end;
end;
procedure C233P1(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c233.14 base'); Exit; end;
  C233P2(N - 1);
  try
    C233P1(N - 2);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N < 3 then Exit;
      for L3 := 2 downto 0 do begin
        if L3 = 0 then Exit;
        if L3 = 4 then raise Exception.Create('c233.15');
      end;
    until W2 >= 1;
  except
    on E: Exception do begin
      WriteLn('c233.19 ', E.Message);
      try
        WriteLn('c233.16 ', N);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          WriteLn('c233.17 ', W3);
        until W3 >= 0;
      except
        on E: Exception do begin
          WriteLn('c233.18 ', E.Message);
        end;
      end;
      if N < 2 then raise;
    end;
  end;
end;
procedure C233P2(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    try
      try
        if N = 0 then raise Exception.Create('c233.20');
      finally
        WriteLn('c233.21');
        WriteLn('c233.22 ', N);
        C233P1(N);
      end;
      C233P2(N - 1);
    except
      on E: Exception do begin
        WriteLn('c233.23 ', E.Message);
        if N < 2 then Exit;
      end;
    end;
  finally
    WriteLn('c233.24');
    try
      WriteLn('c233.25 ', N);
      try
        WriteLn('c233.26');
      finally
        WriteLn('c233.27');
        WriteLn('c233.28');
      end;
    except
      on E: Exception do begin
        WriteLn('c233.29 ', E.Message);
      end;
    end;
    try
      if N < 0 then raise Exception.Create('c233.30');
      try
        if N = 3 then raise Exception.Create('c233.31');
        WriteLn('c233.32');
      except
        on E: Exception do begin
          WriteLn('c233.35 ', E.Message);
          WriteLn('c233.33');
          if N > 3 then raise Exception.Create('c233.34');
        end;
      end;
    finally
      WriteLn('c233.36');
    end;
  end;
  if N = 0 then raise Exception.Create('c233.37');
end;
procedure C233;
var V {:Integer};
begin
  WriteLn('case 233');
  try
    C233P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C233P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C233P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C234P0(N: Integer); forward;
//fpc: function C234F1(N: Integer): Integer; forward;
//fpc: function C234F2(N: Integer): Integer; forward;
procedure C234P0(N {:Integer});
begin
  if C234F1(N - 2) > 2 then WriteLn('c234.1');
  if N <> 4 then Exit;
end;
function C234F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  for L1 := 2 downto 0 do begin
    Result := Result + 8;
  end;
  try
    Exit;
  except
    WriteLn('c234.4');
    Result := Result + 7;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 <> 1 then Continue;
        if W3 > 2 then begin Result := 66; Exit; end;
      until W3 >= 3;
    finally
      WriteLn('c234.2');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if N > 2 then raise Exception.Create('c234.3');
      end;
      C234P0(N);
    end;
  end;
  try
    try
      try
        WriteLn('c234.5');
      finally
        WriteLn('c234.6');
        C234P0(N - 1);
      end;
      for L3 := 1 downto 0 do begin
        if N = 3 then begin Result := 25; Exit; end;
      end;
    except
      WriteLn('c234.10');
      try
        WriteLn('c234.7 ', N);
        WriteLn('c234.8 ', Result);
      finally
        WriteLn('c234.9');
        Result := Result + 3;
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 > 1 then Exit;
        if Result > 4 then Exit;
      until W3 >= 1;
    end;
  finally
    WriteLn('c234.11');
    Result := Result + 3;
  end;
end;
function C234F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if Result <> 4 then raise Exception.Create('c234.12');
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if Result <> 3 then raise Exception.Create('c234.13');
    until W2 >= 1;
  except
    on E: Exception do begin
      WriteLn('c234.16 ', E.Message);
      try
        for L3 := 0 to 0 do begin
          if Result > 3 then Break;
          WriteLn('c234.14');
        end;
      except
        WriteLn('c234.15');
      end;
    end;
  end;
end;
procedure C234;
var V {:Integer};
begin
  WriteLn('case 234');
  try
    V := C234F2(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C234F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C234F2(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C235F0(N: Integer): Integer; forward;
//fpc: procedure C235P1(N: Integer); forward;
//fpc: procedure C235P2(N: Integer); forward;
function C235F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  if N <> 0 then raise Exception.Create('c235.1');
  try
    if N > 2 then Exit;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      for L3 := 0 to 2 do begin
        Result := Result + 8;
        if N <> 4 then Exit;
      end;
      if Result <> 1 then Break;
    end;
  except
    on E: Exception do begin
      WriteLn('c235.15 ', E.Message);
      try
        if Result > 0 then begin Result := 94; Exit; end;
        try
          Result := Result + 9;
        except
          on E: Exception do begin
            WriteLn('c235.4 ', E.Message);
            WriteLn('c235.2');
            if Result = 0 then raise Exception.Create('c235.3');
          end;
        end;
      except
        on E: Exception do begin
          WriteLn('c235.7 ', E.Message);
          Result := Result + C235F0(N - 1);
          try
            if Result <> 2 then raise Exception.Create('c235.5');
          except
            on E: Exception do begin
              WriteLn('c235.6 ', E.Message);
            end;
          end;
        end;
      end;
      try
        try
          V := C235F0(N - 2) + 1;
          WriteLn('c235.8 ', V);
          WriteLn('c235.9 ', Result);
        except
          on E: Exception do begin
            WriteLn('c235.12 ', E.Message);
            WriteLn('c235.10 ', N);
            WriteLn('c235.11 ', N);
          end;
        end;
        Result := Result + 2;
      finally
        WriteLn('c235.13');
        WriteLn('c235.14 ', Result);
      end;
    end;
  end;
end;
procedure C235P1(N {:Integer});
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      WriteLn('c235.16 ', W1);
    except
      on E: Exception do begin
        WriteLn('c235.17 ', E.Message);
        if W1 < 0 then raise;
      end;
    end;
  until W1 >= 0;
  try
    for L2 := 1 downto 0 do begin
      C235P2(N - 2);
      if L2 = 3 then Break;
    end;
  except
    WriteLn('c235.18');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 = 0 then Exit;
    until W2 >= 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 > 4 then Break;
    until W2 >= 1;
  end;
  V := C235F0(N - 1) + 2;
  WriteLn('c235.19 ', V);
end;
procedure C235P2(N {:Integer});
begin
  if N <= 0 then Exit;
  if N <> 1 then raise Exception.Create('c235.20');
  if N <> 1 then Exit;
  if N > 2 then Exit;
end;
procedure C235;
var V {:Integer};
begin
  WriteLn('case 235');
  try
    V := C235F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C236P0(N: Integer); forward;
procedure C236P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c236.1 base'); Exit; end;
  try
    WriteLn('c236.2');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if N < 0 then Exit;
      finally
        WriteLn('c236.3');
        C236P0(N - 2);
        C236P0(N - 1);
      end;
      WriteLn('c236.4');
    until W2 >= 3;
  finally
    WriteLn('c236.5');
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N <> 0 then raise Exception.Create('c236.6');
  until W1 >= 3;
  try
    WriteLn('c236.7 ', N);
  finally
    WriteLn('c236.8');
    try
      if N = 2 then raise Exception.Create('c236.9');
    except
      WriteLn('c236.10');
    end;
    for L2 := 1 to 0 do begin
      try
        WriteLn('c236.11 ', N);
      finally
        WriteLn('c236.12');
        WriteLn('c236.13');
        WriteLn('c236.14 ', N);
      end;
    end;
  end;
end;
procedure C236;
var V {:Integer};
begin
  WriteLn('case 236');
  try
    C236P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C237F0(N: Integer): Integer; forward;
//fpc: procedure C237P1(N: Integer); forward;
function C237F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  Exit;
  for L1 := 1 to 0 do begin
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      Result := Result + 3;
    end;
    Exit;
  end;
end;
procedure C237P1(N {:Integer});
var V {:Integer};
begin
  V := 1 * C237F0(N - 1);
  WriteLn('c237.1 ', V);
  V := C237F0(N - 1) + 0;
  WriteLn('c237.2 ', V);
end;
procedure C237;
var V {:Integer};
begin
  WriteLn('case 237');
  try
    V := C237F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C238P0(N: Integer); forward;
//fpc: function C238F1(N: Integer): Integer; forward;
procedure C238P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c238.1 base'); Exit; end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      try
        if N > 1 then Continue;
        C238P0(N - 1);
      finally
        WriteLn('c238.2');
        WriteLn('c238.3');
      end;
    except
      on E: Exception do begin
        WriteLn('c238.4 ', E.Message);
      end;
    end;
  end;
  if N > 4 then Exit;
end;
function C238F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  try
    try
      C238P0(N);
    except
      on E: Exception do begin
        WriteLn('c238.5 ', E.Message);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          Result := Result + 7;
        until W3 >= 0;
      end;
    end;
    C238P0(N);
  finally
    WriteLn('c238.6');
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c238.7 ', W1);
    if N < 4 then Continue;
  until W1 >= 1;
end;
procedure C238;
var V {:Integer};
begin
  WriteLn('case 238');
  try
    V := C238F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C239P0(N: Integer); forward;
//fpc: procedure C239P1(N: Integer); forward;
procedure C239P0(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c239.1 base'); Exit; end;
  try
    try
      C239P0(N - 2);
      for L3 := 1 to 2 do begin
        if L3 <> 4 then Exit;
        C239P0(N - 1);
      end;
    except
      on E: Exception do begin
        WriteLn('c239.2 ', E.Message);
      end;
    end;
    Exit;
  finally
    WriteLn('c239.3');
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W2 < 3 then Continue;
        WriteLn('c239.4');
      except
        on E: Exception do begin
          WriteLn('c239.5 ', E.Message);
          if W2 > 2 then raise;
        end;
      end;
    until W2 >= 2;
    if N <> 2 then Exit;
  finally
    WriteLn('c239.6');
  end;
end;
procedure C239P1(N {:Integer});
begin
  if N <> 0 then raise Exception.Create('c239.7');
  if N > 1 then Exit;
end;
procedure C239;
var V {:Integer};
begin
  WriteLn('case 239');
  try
    C239P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C239P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C240F0(N: Integer): Integer; forward;
function C240F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  WriteLn('c240.1 ', N);
  for L1 := 0 to 1 do begin
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        WriteLn('c240.2 ', W2);
        if L1 > 1 then Exit;
      finally
        WriteLn('c240.3');
        if N < 3 then raise Exception.Create('c240.4');
        WriteLn('c240.5 ', L1);
      end;
      try
        if N <> 1 then Exit;
      finally
        WriteLn('c240.6');
      end;
    end;
    try
      if N = 2 then begin Result := 79; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c240.8 ', E.Message);
        V := C240F0(N - 1) + 1;
        WriteLn('c240.7 ', V);
      end;
    end;
  end;
end;
procedure C240;
var V {:Integer};
begin
  WriteLn('case 240');
  try
    V := C240F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C241P0(N: Integer); forward;
//fpc: function C241F1(N: Integer): Integer; forward;
procedure C241P0(N {:Integer});
var V {:Integer};
begin
  if N <= 0 then Exit;
  V := 1 * C241F1(N - 1);
  WriteLn('c241.1 ', V);
  C241P0(N - 2);
end;
function C241F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if N > 4 then raise Exception.Create('c241.2');
  Result := Result + 8;
end;
procedure C241;
var V {:Integer};
begin
  WriteLn('case 241');
  try
    C241P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C241F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C241F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C242F0(N: Integer): Integer; forward;
function C242F0(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    WriteLn('c242.1 ', N);
    try
      Result := Result + C242F0(N - 1);
    except
      on E: Exception do begin
        WriteLn('c242.2 ', E.Message);
        Result := Result + C242F0(N - 1);
        if Result > 3 then raise;
      end;
    end;
  finally
    WriteLn('c242.3');
    WriteLn('c242.4 ', N);
    Result := Result + 5;
  end;
  WriteLn('c242.5 ', Result);
end;
procedure C242;
var V {:Integer};
begin
  WriteLn('case 242');
  try
    V := C242F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C242F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C243F0(N: Integer): Integer; forward;
//fpc: function C243F1(N: Integer): Integer; forward;
function C243F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    if N <> 4 then raise Exception.Create('c243.1');
  finally
    WriteLn('c243.2');
    WriteLn('c243.3 ', N);
    Result := Result + C243F0(N - 1);
  end;
  try
    try
      try
        if Result = 3 then raise Exception.Create('c243.4');
      except
        on E: Exception do begin
          WriteLn('c243.5 ', E.Message);
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c243.7 ', E.Message);
        if N = 3 then raise Exception.Create('c243.6');
      end;
    end;
  finally
    WriteLn('c243.8');
    try
      try
        WriteLn('c243.9');
        Result := Result + 8;
      except
        on E: Exception do begin
          WriteLn('c243.10 ', E.Message);
        end;
      end;
      if C243F0(N - 2) > 4 then WriteLn('c243.11');
    finally
      WriteLn('c243.12');
      WriteLn('c243.13 ', Result);
    end;
  end;
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 3;
      until W3 >= 2;
    finally
      WriteLn('c243.14');
    end;
  finally
    WriteLn('c243.15');
    try
      WriteLn('c243.16');
    except
      on E: Exception do begin
        WriteLn('c243.17 ', E.Message);
      end;
    end;
  end;
end;
function C243F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  V := C243F1(N - 2) + 3;
  WriteLn('c243.18 ', V);
  for L1 := 0 to 0 do begin
    Result := Result + 5;
    if N > 2 then raise Exception.Create('c243.19');
  end;
end;
procedure C243;
var V {:Integer};
begin
  WriteLn('case 243');
  try
    V := C243F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C244P0(N: Integer); forward;
procedure C244P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c244.1 base'); Exit; end;
  if N < 3 then Exit;
  try
    if N <> 2 then raise Exception.Create('c244.2');
  except
    WriteLn('c244.3');
    C244P0(N - 1);
    C244P0(N - 2);
  end;
  WriteLn('c244.4');
end;
procedure C244;
var V {:Integer};
begin
  WriteLn('case 244');
  try
    C244P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C244P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C245F0(N: Integer): Integer; forward;
//fpc: function C245F1(N: Integer): Integer; forward;
function C245F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  V := C245F0(N - 2) + 0;
  WriteLn('c245.1 ', V);
  try
    try
      Result := Result + 6;
      Result := Result + 8;
    finally
      WriteLn('c245.2');
      V := C245F1(N - 1) + 0;
      WriteLn('c245.3 ', V);
      if Result = 4 then raise Exception.Create('c245.4');
    end;
  except
    on E: Exception do begin
      WriteLn('c245.6 ', E.Message);
      if N <> 3 then raise;
      WriteLn('c245.5 ', Result);
    end;
  end;
end;
function C245F1(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      if Result > 3 then Continue;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 <> 3 then begin Result := 16; Exit; end;
        if W1 <> 4 then begin Result := 30; Exit; end;
      until W3 >= 2;
    finally
      WriteLn('c245.7');
      V := C245F0(N - 1) + 3;
      WriteLn('c245.8 ', V);
      try
        WriteLn('c245.9 ', W1);
      except
        on E: Exception do begin
          WriteLn('c245.10 ', E.Message);
        end;
      end;
    end;
    if C245F0(N - 1) > 3 then WriteLn('c245.11');
  end;
  try
    try
      WriteLn('c245.12 ', N);
      Result := Result + 6;
    except
      WriteLn('c245.14');
      WriteLn('c245.13 ', Result);
    end;
    if Result = 4 then Exit;
  except
    WriteLn('c245.16');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 <> 1 then Continue;
    until W2 >= 3;
    WriteLn('c245.15 ', Result);
  end;
  WriteLn('c245.17 ', Result);
end;
procedure C245;
var V {:Integer};
begin
  WriteLn('case 245');
  try
    V := C245F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C245F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C246P0(N: Integer); forward;
//fpc: procedure C246P1(N: Integer); forward;
procedure C246P0(N {:Integer});
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c246.1 base'); Exit; end;
  try
    Exit;
  finally
    WriteLn('c246.2');
    try
      if N > 3 then raise Exception.Create('c246.3');
    except
      on E: Exception do begin
        WriteLn('c246.4 ', E.Message);
      end;
    end;
    if N = 2 then raise Exception.Create('c246.5');
  end;
  try
    C246P1(N - 2);
  finally
    WriteLn('c246.6');
    try
      for L3 := 0 downto 1 do begin
        WriteLn('c246.7');
      end;
    except
      WriteLn('c246.13');
      try
        if N = 1 then raise Exception.Create('c246.8');
        WriteLn('c246.9 ', N);
      finally
        WriteLn('c246.10');
        if N > 1 then raise Exception.Create('c246.11');
        C246P0(N - 1);
      end;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        WriteLn('c246.12');
      end;
    end;
    WriteLn('c246.14 ', N);
  end;
end;
procedure C246P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c246.15 base'); Exit; end;
  try
    WriteLn('c246.16 ', N);
    WriteLn('c246.17');
  finally
    WriteLn('c246.18');
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if N < 4 then Continue;
    end;
    for L2 := 1 to 2 do begin
      WriteLn('c246.19');
    end;
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if N = 1 then Break;
  end;
end;
procedure C246;
var V {:Integer};
begin
  WriteLn('case 246');
  try
    C246P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C246P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C246P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C247F0(N: Integer): Integer; forward;
function C247F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  for L1 := 0 to 3 do begin
    if Result < 2 then Continue;
    if L1 > 1 then Break;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        Result := Result + C247F0(N - 1);
      except
        WriteLn('c247.2');
        if C247F0(N - 1) > 3 then WriteLn('c247.1');
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c247.3 ', N);
      until W3 >= 1;
    except
      WriteLn('c247.5');
      for L3 := 1 to 3 do begin
        WriteLn('c247.4');
      end;
      if Result > 2 then begin Result := 33; Exit; end;
    end;
    Exit;
  until W1 >= 2;
end;
procedure C247;
var V {:Integer};
begin
  WriteLn('case 247');
  try
    V := C247F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C248P0(N: Integer); forward;
procedure C248P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c248.1 base'); Exit; end;
  if N = 0 then Exit;
  try
    C248P0(N - 2);
  except
    on E: Exception do begin
      WriteLn('c248.2 ', E.Message);
      if N <> 2 then Exit;
    end;
  end;
end;
procedure C248;
var V {:Integer};
begin
  WriteLn('case 248');
  try
    C248P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C248P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C248P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C249F0(N: Integer): Integer; forward;
//fpc: procedure C249P1(N: Integer); forward;
//fpc: procedure C249P2(N: Integer); forward;
function C249F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  C249P1(N - 1);
  if N < 0 then raise Exception.Create('c249.1');
end;
procedure C249P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if N > 0 then Continue;
      except
        WriteLn('c249.2');
        Exit;
      end;
      C249F0(N - 1);
    until W2 >= 3;
  finally
    WriteLn('c249.3');
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if W1 > 0 then Exit;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      C249P1(N - 2);
    end;
  end;
end;
procedure C249P2(N {:Integer});
var L2 {:Integer};
begin
  if N < 2 then raise Exception.Create('c249.4');
  try
    try
      try
        if N < 0 then Exit;
        C249P1(N - 1);
      except
        on E: Exception do begin
          WriteLn('c249.5 ', E.Message);
          if N > 2 then raise;
        end;
      end;
    except
      WriteLn('c249.6');
    end;
  finally
    WriteLn('c249.7');
    for L2 := 1 to 2 do begin
      if L2 = 2 then Break;
    end;
  end;
end;
procedure C249;
var V {:Integer};
begin
  WriteLn('case 249');
  try
    C249P2(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C249F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C250P0(N: Integer); forward;
//fpc: procedure C250P1(N: Integer); forward;
//fpc: function C250F2(N: Integer): Integer; forward;
procedure C250P0(N {:Integer});
begin
  if N > 1 then Exit;
  if N = 3 then raise Exception.Create('c250.1');
end;
procedure C250P1(N {:Integer});
var L1 {:Integer};
begin
  if N <> 0 then Exit;
  for L1 := 1 to 0 do begin
    C250P0(N - 1);
  end;
end;
function C250F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  try
    if N = 3 then Exit;
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if N > 1 then begin Result := 10; Exit; end;
        if W3 > 4 then Exit;
      end;
      if N <> 3 then Exit;
    except
      WriteLn('c250.2');
    end;
  except
    on E: Exception do begin
      WriteLn('c250.3 ', E.Message);
    end;
  end;
  for L1 := 0 to 1 do begin
    Result := Result + 4;
    try
      if N <> 0 then raise Exception.Create('c250.4');
    finally
      WriteLn('c250.5');
      C250P1(N - 1);
      try
        C250P0(N - 1);
      finally
        WriteLn('c250.6');
        WriteLn('c250.7');
      end;
    end;
  end;
  Result := Result + 6;
end;
procedure C250;
var V {:Integer};
begin
  WriteLn('case 250');
  try
    C250P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C250F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C250P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
begin
  C201;
  C202;
  C203;
  C204;
  C205;
  C206;
  C207;
  C208;
  C209;
  C210;
  C211;
  C212;
  C213;
  C214;
  C215;
  C216;
  C217;
  C218;
  C219;
  C220;
  C221;
  C222;
  C223;
  C224;
  C225;
  C226;
  C227;
  C228;
  C229;
  C230;
  C231;
  C232;
  C233;
  C234;
  C235;
  C236;
  C237;
  C238;
  C239;
  C240;
  C241;
  C242;
  C243;
  C244;
  C245;
  C246;
  C247;
  C248;
  C249;
  C250;
end;
