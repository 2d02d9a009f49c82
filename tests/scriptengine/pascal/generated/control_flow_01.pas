uses SysUtils;
//fpc: procedure C1P0(N: Integer); forward;
procedure C1P0(N {:Integer});
begin
  if N > 4 then Exit;
  WriteLn('c1.1');
end;
procedure C1;
var V {:Integer};
begin
  WriteLn('case 1');
  try
    C1P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C2F0(N: Integer): Integer; forward;
//fpc: function C2F1(N: Integer): Integer; forward;
//fpc: function C2F2(N: Integer): Integer; forward;
function C2F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  try
    try
      if Result <> 1 then begin Result := 54; Exit; end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + C2F2(N - 1);
        if N = 0 then Exit;
      until W3 >= 2;
    finally
      WriteLn('c2.1');
      WriteLn('c2.2 ', Result);
    end;
  except
    WriteLn('c2.3');
  end;
  C2F2(N - 1);
  for L1 := 1 to 0 do begin
    WriteLn('c2.4');
    if N <> 4 then Continue;
  end;
end;
function C2F1(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  if C2F1(N - 1) > 2 then WriteLn('c2.5');
  if N > 1 then raise Exception.Create('c2.6');
end;
function C2F2(N {:Integer}) {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    WriteLn('c2.7');
  except
    on E: Exception do begin
      WriteLn('c2.9 ', E.Message);
      if N > 1 then raise Exception.Create('c2.8');
    end;
  end;
  try
    Result := Result + C2F1(N);
  except
    on E: Exception do begin
      WriteLn('c2.10 ', E.Message);
    end;
  end;
  try
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        C2F1(N - 1);
        if W3 < 2 then begin Result := 13; Exit; end;
      end;
    finally
      WriteLn('c2.11');
    end;
  except
    on E: Exception do begin
      WriteLn('c2.20 ', E.Message);
      for L2 := 0 to 0 do begin
        try
          if Result <> 2 then Exit;
        except
          on E: Exception do begin
            WriteLn('c2.13 ', E.Message);
            WriteLn('c2.12 ', L2);
          end;
        end;
        W3 := 0;
        while W3 < 0 do begin
          W3 := W3 + 1;
          if L2 = 3 then Exit;
        end;
      end;
      try
        try
          Exit;
          Result := Result + 1;
        finally
          WriteLn('c2.14');
          WriteLn('c2.15 ', N);
          WriteLn('c2.16 ', Result);
        end;
        WriteLn('c2.17 ', N);
      finally
        WriteLn('c2.18');
        if N = 4 then raise Exception.Create('c2.19');
      end;
    end;
  end;
end;
procedure C2;
var V {:Integer};
begin
  WriteLn('case 2');
  try
    V := C2F2(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C2F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C3F0(N: Integer): Integer; forward;
//fpc: function C3F1(N: Integer): Integer; forward;
//fpc: function C3F2(N: Integer): Integer; forward;
function C3F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  try
    C3F2(N - 2);
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      for L3 := 0 to 2 do begin
        if W2 <> 0 then Exit;
        Result := Result + C3F2(N - 1);
      end;
      for L3 := 1 to 0 do begin
        if N = 1 then raise Exception.Create('c3.1');
        if Result > 2 then Continue;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c3.2 ', E.Message);
      for L2 := 2 downto 0 do begin
        Result := Result + 6;
      end;
    end;
  end;
  try
    if N <> 0 then Exit;
    for L2 := 0 to 3 do begin
      try
        WriteLn('c3.3');
      finally
        WriteLn('c3.4');
        Result := Result + 2;
      end;
      Result := Result + 3;
    end;
  except
    WriteLn('c3.10');
    Result := Result + 9;
    try
      try
        if Result < 1 then Exit;
      except
        WriteLn('c3.6');
        if N <> 4 then raise Exception.Create('c3.5');
      end;
    except
      on E: Exception do begin
        WriteLn('c3.9 ', E.Message);
        try
          if N < 0 then Exit;
          WriteLn('c3.7 ', Result);
        except
          on E: Exception do begin
            WriteLn('c3.8 ', E.Message);
            Result := Result + 7;
            if N > 0 then raise;
          end;
        end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N < 1 then Continue;
          if W3 <> 2 then Break;
        until W3 >= 2;
      end;
    end;
  end;
end;
function C3F1(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if Result < 1 then raise Exception.Create('c3.11');
  if C3F2(N - 1) > 1 then WriteLn('c3.12');
end;
function C3F2(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if W2 = 4 then Continue;
      end;
    end;
    if Result < 3 then Exit;
  except
    on E: Exception do begin
      WriteLn('c3.14 ', E.Message);
      W2 := 0;
      while W2 < 3 do begin
        W2 := W2 + 1;
        if Result <> 3 then raise Exception.Create('c3.13');
      end;
      if N < 1 then Exit;
    end;
  end;
  Result := Result + C3F0(N - 1);
end;
procedure C3;
var V {:Integer};
begin
  WriteLn('case 3');
  try
    V := C3F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C3F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C3F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C4P0(N: Integer); forward;
//fpc: procedure C4P1(N: Integer); forward;
procedure C4P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c4.1 base'); Exit; end;
  if N <> 0 then Exit;
  for L1 := 1 to 0 do begin
    for L2 := 0 to 3 do begin
      if L1 <> 3 then Continue;
    end;
    try
      WriteLn('c4.2');
      try
        C4P0(N - 1);
      except
        WriteLn('c4.4');
        C4P1(N - 1);
        WriteLn('c4.3');
      end;
    except
      WriteLn('c4.6');
      WriteLn('c4.5 ', N);
    end;
  end;
  try
    for L2 := 1 to 1 do begin
      if L2 < 1 then Exit;
      for L3 := 1 to 1 do begin
        if L3 > 3 then raise Exception.Create('c4.7');
      end;
    end;
  except
    WriteLn('c4.8');
  end;
end;
procedure C4P1(N {:Integer});
var L3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C4P1(N - 2);
  except
    WriteLn('c4.12');
    try
      for L3 := 0 downto 0 do begin
        if L3 < 2 then Continue;
        if N <> 0 then Exit;
      end;
      C4P1(N - 1);
    except
      on E: Exception do begin
        WriteLn('c4.10 ', E.Message);
        WriteLn('c4.9');
      end;
    end;
    WriteLn('c4.11');
  end;
  try
    try
      WriteLn('c4.13 ', N);
    except
      on E: Exception do begin
        WriteLn('c4.14 ', E.Message);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c4.15 ', E.Message);
    end;
  end;
  WriteLn('c4.16 ', N);
end;
procedure C4;
var V {:Integer};
begin
  WriteLn('case 4');
  try
    C4P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C4P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C4P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C5F0(N: Integer): Integer; forward;
//fpc: function C5F1(N: Integer): Integer; forward;
//fpc: function C5F2(N: Integer): Integer; forward;
function C5F0(N {:Integer}) {:Integer};
begin
  Result := 4;
  Result := Result + C5F2(N - 1);
  if N <> 4 then raise Exception.Create('c5.1');
end;
function C5F1(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  WriteLn('c5.2');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    V := C5F0(N - 1) + 2;
    WriteLn('c5.3 ', V);
  until W1 >= 2;
end;
function C5F2(N {:Integer}) {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if C5F1(N - 1) > 4 then WriteLn('c5.4');
      if N > 4 then Break;
    until W2 >= 2;
    if Result < 1 then begin Result := 79; Exit; end;
  finally
    WriteLn('c5.5');
  end;
  try
    V := C5F0(N) + 3;
    WriteLn('c5.6 ', V);
  finally
    WriteLn('c5.7');
    try
      WriteLn('c5.8 ', N);
      try
        WriteLn('c5.9 ', N);
        WriteLn('c5.10 ', N);
      except
        on E: Exception do begin
          WriteLn('c5.11 ', E.Message);
          Result := Result + 6;
        end;
      end;
    except
      WriteLn('c5.14');
      WriteLn('c5.12 ', N);
      WriteLn('c5.13 ', Result);
    end;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      Result := Result + 3;
    end;
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W2 < 1 then Break;
        if W2 <> 0 then begin Result := 55; Exit; end;
      end;
    until W2 >= 3;
    try
      WriteLn('c5.15');
      Result := Result + 6;
    finally
      WriteLn('c5.16');
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c5.17 ', W3);
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 9;
        WriteLn('c5.18 ', Result);
      until W3 >= 1;
    end;
  finally
    WriteLn('c5.19');
  end;
end;
procedure C5;
var V {:Integer};
begin
  WriteLn('case 5');
  try
    V := C5F2(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C5F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C6P0(N: Integer); forward;
procedure C6P0(N {:Integer});
begin
  if N > 0 then Exit;
  WriteLn('c6.1');
end;
procedure C6;
var V {:Integer};
begin
  WriteLn('case 6');
  try
    C6P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C6P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C7F0(N: Integer): Integer; forward;
function C7F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        WriteLn('c7.1 ', W1);
        if W1 = 3 then begin Result := 97; Exit; end;
      finally
        WriteLn('c7.2');
      end;
    except
      on E: Exception do begin
        WriteLn('c7.3 ', E.Message);
        if N <> 4 then Exit;
        C7F0(N - 2);
      end;
    end;
  until W1 >= 3;
  Result := Result + 3;
end;
procedure C7;
var V {:Integer};
begin
  WriteLn('case 7');
  try
    V := C7F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C7F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C7F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C8F0(N: Integer): Integer; forward;
function C8F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  WriteLn('c8.1 ', Result);
  try
    if Result < 4 then Exit;
  except
    on E: Exception do begin
      WriteLn('c8.2 ', E.Message);
      if Result = 1 then raise;
    end;
  end;
  if Result > 2 then raise Exception.Create('c8.3');
end;
procedure C8;
var V {:Integer};
begin
  WriteLn('case 8');
  try
    V := C8F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C9F0(N: Integer): Integer; forward;
function C9F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N < 0 then begin Result := 76; Exit; end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c9.1 ', W2);
    until W2 >= 2;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W1 = 1 then Continue;
        WriteLn('c9.2 ', N);
      until W3 >= 0;
      WriteLn('c9.3 ', W1);
    finally
      WriteLn('c9.4');
      Result := Result + 7;
    end;
  end;
  Result := Result + 6;
end;
procedure C9;
var V {:Integer};
begin
  WriteLn('case 9');
  try
    V := C9F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C10P0(N: Integer); forward;
procedure C10P0(N {:Integer});
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c10.1 base'); Exit; end;
  try
    try
      try
        if N = 4 then Exit;
        C10P0(N - 2);
      except
        WriteLn('c10.2');
      end;
    finally
      WriteLn('c10.3');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        C10P0(N - 1);
        if W3 = 0 then Break;
      end;
      try
        WriteLn('c10.4');
      finally
        WriteLn('c10.5');
        WriteLn('c10.6');
        WriteLn('c10.7');
      end;
    end;
    if N <> 2 then raise Exception.Create('c10.8');
  finally
    WriteLn('c10.9');
  end;
  if N < 3 then Exit;
  try
    try
      WriteLn('c10.10 ', N);
      try
        WriteLn('c10.11 ', N);
      except
        on E: Exception do begin
          WriteLn('c10.12 ', E.Message);
          if N < 4 then Exit;
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c10.16 ', E.Message);
        WriteLn('c10.13');
        try
          WriteLn('c10.14 ', N);
        except
          WriteLn('c10.15');
        end;
      end;
    end;
  except
    WriteLn('c10.20');
    try
      WriteLn('c10.17');
    except
      WriteLn('c10.18');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 <> 4 then Continue;
        Exit;
      end;
    end;
    WriteLn('c10.19 ', N);
  end;
end;
procedure C10;
var V {:Integer};
begin
  WriteLn('case 10');
  try
    C10P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C11P0(N: Integer); forward;
//fpc: function C11F1(N: Integer): Integer; forward;
//fpc: function C11F2(N: Integer): Integer; forward;
procedure C11P0(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if C11F2(N - 1) > 3 then WriteLn('c11.1');
  if N <> 2 then Exit;
  for L1 := 1 downto 0 do begin
    if N <> 1 then Continue;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if L1 <> 3 then Continue;
    end;
  end;
end;
function C11F1(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  C11P0(N - 1);
  try
    Result := Result + 6;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c11.2 ', N);
    until W2 >= 3;
  finally
    WriteLn('c11.3');
    try
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        C11P0(N);
        WriteLn('c11.4 ', Result);
      end;
    except
      on E: Exception do begin
        WriteLn('c11.5 ', E.Message);
      end;
    end;
  end;
end;
function C11F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  for L1 := 3 downto 1 do begin
    for L2 := 0 to 3 do begin
      if L1 <> 2 then raise Exception.Create('c11.6');
    end;
    WriteLn('c11.7');
  end;
  Result := Result + 5;
  for L1 := 1 downto 1 do begin
    for L2 := 1 to 3 do begin
      try
        Result := Result + 6;
      finally
        WriteLn('c11.8');
        WriteLn('c11.9');
        C11F1(N);
      end;
    end;
  end;
end;
procedure C11;
var V {:Integer};
begin
  WriteLn('case 11');
  try
    V := C11F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C12F0(N: Integer): Integer; forward;
//fpc: procedure C12P1(N: Integer); forward;
//fpc: function C12F2(N: Integer): Integer; forward;
function C12F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  for L1 := 0 to 1 do begin
    C12P1(N - 1);
  end;
  try
    Result := Result + C12F2(N - 2);
  except
    WriteLn('c12.3');
    try
      Result := Result + 8;
    finally
      WriteLn('c12.1');
      for L3 := 3 downto 1 do begin
        if Result < 3 then raise Exception.Create('c12.2');
      end;
    end;
  end;
  if Result > 0 then raise Exception.Create('c12.4');
end;
procedure C12P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c12.5 base'); Exit; end;
  C12P1(N - 1);
  try
    try
      C12P1(N - 2);
    except
      on E: Exception do begin
        WriteLn('c12.6 ', E.Message);
        if N = 2 then raise;
      end;
    end;
  finally
    WriteLn('c12.7');
  end;
end;
function C12F2(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  WriteLn('c12.8 ', Result);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N < 2 then Exit;
    try
      if Result < 0 then Continue;
      Result := Result + C12F0(N);
    finally
      WriteLn('c12.9');
      Result := Result + 7;
    end;
  until W1 >= 3;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if C12F0(N) > 2 then WriteLn('c12.10');
        Result := Result + 9;
      except
        on E: Exception do begin
          WriteLn('c12.11 ', E.Message);
        end;
      end;
      try
        Result := Result + 8;
      finally
        WriteLn('c12.12');
        WriteLn('c12.13 ', N);
      end;
    except
      on E: Exception do begin
        WriteLn('c12.14 ', E.Message);
      end;
    end;
  until W1 >= 1;
end;
procedure C12;
var V {:Integer};
begin
  WriteLn('case 12');
  try
    V := C12F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C12F2(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C13P0(N: Integer); forward;
//fpc: procedure C13P1(N: Integer); forward;
//fpc: function C13F2(N: Integer): Integer; forward;
procedure C13P0(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    WriteLn('c13.1');
  finally
    WriteLn('c13.2');
    try
      try
        if N = 0 then raise Exception.Create('c13.3');
        if N = 0 then raise Exception.Create('c13.4');
      except
        on E: Exception do begin
          WriteLn('c13.6 ', E.Message);
          if N > 3 then raise;
          WriteLn('c13.5');
        end;
      end;
    finally
      WriteLn('c13.7');
    end;
  end;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      WriteLn('c13.8');
      try
        if N <> 3 then Break;
      finally
        WriteLn('c13.9');
        WriteLn('c13.10 ', W2);
      end;
    end;
    WriteLn('c13.11 ', N);
  finally
    WriteLn('c13.12');
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 < 0 then raise Exception.Create('c13.13');
      end;
      try
        WriteLn('c13.14');
      finally
        WriteLn('c13.15');
        WriteLn('c13.16');
      end;
    finally
      WriteLn('c13.17');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c13.18 ', W3);
      until W3 >= 0;
    end;
    for L2 := 1 to 1 do begin
      try
        if L2 <> 3 then raise Exception.Create('c13.19');
        if N < 4 then Continue;
      except
        on E: Exception do begin
          WriteLn('c13.21 ', E.Message);
          WriteLn('c13.20');
        end;
      end;
    end;
  end;
end;
procedure C13P1(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
begin
  for L1 := 1 to 2 do begin
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if L1 < 2 then Exit;
      except
        WriteLn('c13.22');
        if L1 <> 3 then Exit;
        if N < 3 then Exit;
      end;
      try
        C13P0(N - 1);
        if N > 1 then Break;
      except
        on E: Exception do begin
          WriteLn('c13.23 ', E.Message);
        end;
      end;
    until W2 >= 3;
  end;
  if N <> 1 then Exit;
end;
function C13F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  try
    if Result < 4 then begin Result := 55; Exit; end;
  finally
    WriteLn('c13.24');
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if Result = 3 then Break;
      C13P1(N);
    until W2 >= 2;
  except
    on E: Exception do begin
      WriteLn('c13.27 ', E.Message);
      if Result > 1 then raise;
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        for L3 := 0 downto 0 do begin
          if N = 1 then raise Exception.Create('c13.25');
          WriteLn('c13.26 ', W2);
        end;
        if W2 < 3 then Continue;
      end;
    end;
  end;
end;
procedure C13;
var V {:Integer};
begin
  WriteLn('case 13');
  try
    C13P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C14P0(N: Integer); forward;
//fpc: procedure C14P1(N: Integer); forward;
procedure C14P0(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    if N = 4 then Exit;
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if W3 <> 2 then Exit;
      end;
      WriteLn('c14.1');
    finally
      WriteLn('c14.2');
    end;
  except
    on E: Exception do begin
      WriteLn('c14.3 ', E.Message);
      if N <> 0 then Exit;
    end;
  end;
  if N = 4 then raise Exception.Create('c14.4');
  for L1 := 1 downto 1 do begin
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W2 = 4 then Break;
        if W3 = 1 then raise Exception.Create('c14.5');
      until W3 >= 0;
    end;
    Exit;
  end;
end;
procedure C14P1(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 1 to 1 do begin
    WriteLn('c14.6');
    try
      if N = 4 then Break;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C14P1(N - 1);
        C14P1(N - 2);
      until W3 >= 3;
    finally
      WriteLn('c14.7');
      WriteLn('c14.8 ', N);
    end;
  end;
  try
    if N > 0 then Exit;
    WriteLn('c14.9');
  except
    on E: Exception do begin
      WriteLn('c14.10 ', E.Message);
    end;
  end;
  try
    if N = 1 then raise Exception.Create('c14.11');
    try
      for L3 := 2 downto 1 do begin
        if N > 1 then Continue;
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N > 3 then Exit;
        WriteLn('c14.12 ', N);
      until W3 >= 1;
    finally
      WriteLn('c14.13');
    end;
  except
    on E: Exception do begin
      WriteLn('c14.14 ', E.Message);
    end;
  end;
end;
procedure C14;
var V {:Integer};
begin
  WriteLn('case 14');
  try
    C14P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C14P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C14P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C15P0(N: Integer); forward;
//fpc: procedure C15P1(N: Integer); forward;
procedure C15P0(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c15.1 base'); Exit; end;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      if N < 4 then Exit;
    end;
  finally
    WriteLn('c15.2');
    WriteLn('c15.3 ', N);
    try
      for L3 := 3 downto 1 do begin
        if N <> 2 then Continue;
        if L3 <> 1 then Continue;
      end;
      C15P0(N - 2);
    except
      WriteLn('c15.5');
      if N > 2 then raise Exception.Create('c15.4');
      C15P1(N - 2);
    end;
  end;
  WriteLn('c15.6 ', N);
  WriteLn('c15.7 ', N);
end;
procedure C15P1(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c15.8 base'); Exit; end;
  if N <> 3 then Exit;
  for L1 := 1 to 2 do begin
    if L1 > 3 then Break;
  end;
end;
procedure C15;
var V {:Integer};
begin
  WriteLn('case 15');
  try
    C15P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C16F0(N: Integer): Integer; forward;
function C16F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      try
        Exit;
      finally
        WriteLn('c16.1');
      end;
      try
        C16F0(N - 1);
      except
        on E: Exception do begin
          WriteLn('c16.4 ', E.Message);
          if C16F0(N - 2) > 4 then WriteLn('c16.2');
          WriteLn('c16.3 ', N);
        end;
      end;
    except
      WriteLn('c16.5');
    end;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        WriteLn('c16.6 ', W2);
        if W2 <> 0 then Exit;
      finally
        WriteLn('c16.7');
      end;
      for L3 := 1 to 1 do begin
        WriteLn('c16.8 ', W1);
      end;
    end;
  end;
  try
    WriteLn('c16.9 ', N);
  except
    on E: Exception do begin
      WriteLn('c16.11 ', E.Message);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if Result <> 2 then Break;
        until W3 >= 1;
      finally
        WriteLn('c16.10');
      end;
      if N < 3 then Exit;
    end;
  end;
end;
procedure C16;
var V {:Integer};
begin
  WriteLn('case 16');
  try
    V := C16F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C16F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C17F0(N: Integer): Integer; forward;
function C17F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  try
    if Result > 2 then begin Result := 78; Exit; end;
  except
    WriteLn('c17.1');
  end;
  WriteLn('c17.2');
end;
procedure C17;
var V {:Integer};
begin
  WriteLn('case 17');
  try
    V := C17F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C17F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C18P0(N: Integer); forward;
procedure C18P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  C18P0(N - 2);
  for L1 := 0 to 2 do begin
    if N < 0 then Continue;
  end;
  try
    if N <> 2 then Exit;
    try
      try
        if N <> 2 then Exit;
        WriteLn('c18.1 ', N);
      finally
        WriteLn('c18.2');
      end;
      try
        if N < 2 then raise Exception.Create('c18.3');
        if N <> 1 then Exit;
      finally
        WriteLn('c18.4');
      end;
    finally
      WriteLn('c18.5');
    end;
  except
    on E: Exception do begin
      WriteLn('c18.6 ', E.Message);
      if N < 3 then Exit;
    end;
  end;
end;
procedure C18;
var V {:Integer};
begin
  WriteLn('case 18');
  try
    C18P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C19P0(N: Integer); forward;
//fpc: procedure C19P1(N: Integer); forward;
//fpc: procedure C19P2(N: Integer); forward;
procedure C19P0(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c19.1 base'); Exit; end;
  if N = 4 then Exit;
  for L1 := 1 downto 0 do begin
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c19.2 ', N);
    until W2 >= 2;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 > 1 then Continue;
  until W1 >= 1;
end;
procedure C19P1(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c19.3 base'); Exit; end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      for L3 := 0 to 0 do begin
        C19P0(N - 1);
      end;
      WriteLn('c19.4');
    except
      on E: Exception do begin
        WriteLn('c19.6 ', E.Message);
        C19P2(N - 1);
        WriteLn('c19.5 ', N);
      end;
    end;
  end;
  if N <> 1 then Exit;
end;
procedure C19P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c19.7 base'); Exit; end;
  if N > 0 then raise Exception.Create('c19.8');
  WriteLn('c19.9');
end;
procedure C19;
var V {:Integer};
begin
  WriteLn('case 19');
  try
    C19P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C19P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C19P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C20P0(N: Integer); forward;
//fpc: procedure C20P1(N: Integer); forward;
procedure C20P0(N {:Integer});
begin
  if N <= 0 then Exit;
  if N < 0 then Exit;
  C20P0(N - 2);
end;
procedure C20P1(N {:Integer});
var L1 {:Integer};
begin
  try
    C20P0(N - 1);
    if N > 0 then raise Exception.Create('c20.1');
  except
    on E: Exception do begin
      WriteLn('c20.2 ', E.Message);
    end;
  end;
  for L1 := 0 to 2 do begin
    C20P0(N - 1);
  end;
end;
procedure C20;
var V {:Integer};
begin
  WriteLn('case 20');
  try
    C20P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C20P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C20P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C21F0(N: Integer): Integer; forward;
//fpc: procedure C21P1(N: Integer); forward;
function C21F0(N {:Integer}) {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  Result := Result + 3;
  try
    V := C21F0(N - 1) + 3;
    WriteLn('c21.1 ', V);
  finally
    WriteLn('c21.2');
    try
      try
        Result := Result + 9;
      finally
        WriteLn('c21.3');
        Result := Result + 1;
      end;
    finally
      WriteLn('c21.4');
      if Result > 4 then raise Exception.Create('c21.5');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if Result <> 3 then raise Exception.Create('c21.6');
      until W3 >= 0;
    end;
  end;
end;
procedure C21P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c21.7 base'); Exit; end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 < 2 then Exit;
      if W2 <> 1 then Continue;
    until W2 >= 1;
    if N <> 3 then Exit;
  finally
    WriteLn('c21.8');
    for L2 := 0 to 1 do begin
      if N = 4 then raise Exception.Create('c21.9');
    end;
  end;
  try
    try
      try
        WriteLn('c21.10');
      except
        on E: Exception do begin
          WriteLn('c21.11 ', E.Message);
          Exit;
        end;
      end;
      for L3 := 0 to 1 do begin
        C21P1(N - 2);
        if N <> 1 then Break;
      end;
    except
      on E: Exception do begin
        WriteLn('c21.12 ', E.Message);
      end;
    end;
  finally
    WriteLn('c21.13');
    try
      try
        if C21F0(N) > 4 then WriteLn('c21.14');
        WriteLn('c21.15 ', N);
      finally
        WriteLn('c21.16');
        WriteLn('c21.17 ', N);
        WriteLn('c21.18 ', N);
      end;
      try
        WriteLn('c21.19');
      finally
        WriteLn('c21.20');
      end;
    except
      on E: Exception do begin
        WriteLn('c21.22 ', E.Message);
        WriteLn('c21.21 ', N);
      end;
    end;
  end;
  try
    WriteLn('c21.23');
  finally
    WriteLn('c21.24');
  end;
end;
procedure C21;
var V {:Integer};
begin
  WriteLn('case 21');
  try
    C21P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C21P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C21F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C22F0(N: Integer): Integer; forward;
//fpc: procedure C22P1(N: Integer); forward;
//fpc: function C22F2(N: Integer): Integer; forward;
function C22F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  WriteLn('c22.1');
  Result := Result + C22F2(N - 2);
end;
procedure C22P1(N {:Integer});
var V {:Integer};
var W2 {:Integer};
begin
  try
    V := 1 * C22F0(N);
    WriteLn('c22.2 ', V);
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      Exit;
      try
        if W2 = 4 then Continue;
        if N < 2 then Exit;
      except
        WriteLn('c22.3');
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c22.7 ', E.Message);
      if N < 0 then Exit;
      try
        if N > 2 then raise Exception.Create('c22.4');
        V := C22F2(N - 1) + 3;
        WriteLn('c22.5 ', V);
      finally
        WriteLn('c22.6');
      end;
    end;
  end;
  if N < 4 then raise Exception.Create('c22.8');
end;
function C22F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  C22F2(N - 2);
  try
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        Result := Result + C22F2(N - 1);
        if W3 < 2 then Break;
      end;
      Result := Result + 9;
    finally
      WriteLn('c22.9');
      WriteLn('c22.10 ', Result);
    end;
  finally
    WriteLn('c22.11');
    try
      try
        Result := Result + 6;
        Result := Result + 5;
      except
        on E: Exception do begin
          WriteLn('c22.14 ', E.Message);
          WriteLn('c22.12 ', N);
          if Result < 1 then raise Exception.Create('c22.13');
        end;
      end;
    finally
      WriteLn('c22.15');
      for L3 := 0 downto 0 do begin
        if Result <> 1 then Break;
        if L3 < 2 then raise Exception.Create('c22.16');
      end;
    end;
    try
      if Result > 0 then raise Exception.Create('c22.17');
    finally
      WriteLn('c22.18');
      try
        WriteLn('c22.19 ', N);
      except
        on E: Exception do begin
          WriteLn('c22.21 ', E.Message);
          if N <> 2 then raise Exception.Create('c22.20');
          if N <> 2 then raise;
        end;
      end;
    end;
  end;
end;
procedure C22;
var V {:Integer};
begin
  WriteLn('case 22');
  try
    C22P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C22P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C22F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C23P0(N: Integer); forward;
procedure C23P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    for L2 := 3 downto 0 do begin
      WriteLn('c23.1 ', W1);
      WriteLn('c23.2 ', L2);
    end;
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      if W1 <> 2 then raise Exception.Create('c23.3');
    finally
      WriteLn('c23.4');
      if N = 4 then raise Exception.Create('c23.5');
    end;
    try
      WriteLn('c23.6 ', W1);
    finally
      WriteLn('c23.7');
    end;
  end;
end;
procedure C23;
var V {:Integer};
begin
  WriteLn('case 23');
  try
    C23P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C23P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C24F0(N: Integer): Integer; forward;
function C24F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  for L1 := 2 downto 0 do begin
    Result := Result + C24F0(N - 1);
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    Result := Result + C24F0(N - 2);
    try
      if Result = 2 then Exit;
    except
      on E: Exception do begin
        WriteLn('c24.1 ', E.Message);
      end;
    end;
  until W1 >= 0;
  try
    if N = 4 then begin Result := 67; Exit; end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if N <> 4 then Continue;
        if N > 2 then Break;
      except
        on E: Exception do begin
          WriteLn('c24.2 ', E.Message);
        end;
      end;
      if Result < 1 then Continue;
    until W2 >= 0;
  finally
    WriteLn('c24.3');
    WriteLn('c24.4 ', N);
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      try
        if W2 < 1 then raise Exception.Create('c24.5');
        if Result < 4 then raise Exception.Create('c24.6');
      finally
        WriteLn('c24.7');
        if W2 < 2 then raise Exception.Create('c24.8');
      end;
      if W2 = 1 then Continue;
    end;
  end;
end;
procedure C24;
var V {:Integer};
begin
  WriteLn('case 24');
  try
    V := C24F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C25F0(N: Integer): Integer; forward;
//fpc: function C25F1(N: Integer): Integer; forward;
//fpc: function C25F2(N: Integer): Integer; forward;
function C25F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  try
    C25F2(N - 2);
    if N < 0 then raise Exception.Create('c25.1');
  except
    on E: Exception do begin
      WriteLn('c25.6 ', E.Message);
      if N > 2 then raise Exception.Create('c25.2');
      try
        try
          Result := Result + 4;
        except
          on E: Exception do begin
            WriteLn('c25.3 ', E.Message);
            C25F1(N - 2);
            if N <> 1 then begin Result := 79; Exit; end;
          end;
        end;
      except
        on E: Exception do begin
          WriteLn('c25.5 ', E.Message);
          W3 := 0;
          while W3 < 1 do begin
            W3 := W3 + 1;
            WriteLn('c25.4 ', Result);
          end;
          W3 := 0;
          while W3 < 1 do begin
            W3 := W3 + 1;
            if N <> 2 then Continue;
          end;
        end;
      end;
    end;
  end;
  try
    if N = 4 then begin Result := 98; Exit; end;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if N = 0 then Exit;
      for L3 := 1 to 0 do begin
        if Result = 1 then Continue;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c25.7 ', E.Message);
      if N > 1 then raise;
      if N > 3 then raise;
    end;
  end;
  if N <> 2 then Exit;
end;
function C25F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    Exit;
  finally
    WriteLn('c25.8');
    try
      C25F2(N - 1);
    finally
      WriteLn('c25.9');
    end;
  end;
  try
    C25F1(N - 2);
  finally
    WriteLn('c25.10');
    try
      Result := Result + 3;
      try
        if N <> 3 then raise Exception.Create('c25.11');
      except
        on E: Exception do begin
          WriteLn('c25.13 ', E.Message);
          if N < 1 then raise;
          if Result <> 0 then raise Exception.Create('c25.12');
        end;
      end;
    finally
      WriteLn('c25.14');
    end;
    try
      WriteLn('c25.15 ', N);
    finally
      WriteLn('c25.16');
    end;
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if Result = 3 then raise Exception.Create('c25.17');
    finally
      WriteLn('c25.18');
    end;
    WriteLn('c25.19 ', W1);
  end;
end;
function C25F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    V := C25F1(N) + 2;
    WriteLn('c25.20 ', V);
  finally
    WriteLn('c25.21');
    Result := Result + 6;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      Result := Result + 5;
    end;
  end;
  if C25F1(N - 1) > 0 then WriteLn('c25.22');
  try
    try
      WriteLn('c25.23 ', Result);
    except
      WriteLn('c25.25');
      for L3 := 1 to 1 do begin
        WriteLn('c25.24 ', N);
      end;
      if N = 1 then Exit;
    end;
    if Result <> 1 then begin Result := 45; Exit; end;
  except
    on E: Exception do begin
      WriteLn('c25.26 ', E.Message);
    end;
  end;
end;
procedure C25;
var V {:Integer};
begin
  WriteLn('case 25');
  try
    V := C25F2(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C25F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C26F0(N: Integer): Integer; forward;
//fpc: procedure C26P1(N: Integer); forward;
//fpc: procedure C26P2(N: Integer); forward;
function C26F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  try
    if N <> 2 then begin Result := 18; Exit; end;
    WriteLn('c26.1 ', Result);
  except
    on E: Exception do begin
      WriteLn('c26.2 ', E.Message);
      C26P1(N - 2);
    end;
  end;
  for L1 := 1 downto 1 do begin
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C26P2(N - 1);
      until W3 >= 2;
    except
      WriteLn('c26.4');
      if N > 4 then Exit;
      if N > 1 then raise Exception.Create('c26.3');
    end;
  end;
end;
procedure C26P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c26.5 base'); Exit; end;
  try
    C26P2(N - 1);
  finally
    WriteLn('c26.6');
    if N = 4 then raise Exception.Create('c26.7');
  end;
  WriteLn('c26.8 ', N);
  try
    try
      try
        WriteLn('c26.9 ', N);
      except
        on E: Exception do begin
          WriteLn('c26.10 ', E.Message);
        end;
      end;
    finally
      WriteLn('c26.11');
      try
        C26P1(N - 1);
        WriteLn('c26.12');
      finally
        WriteLn('c26.13');
        WriteLn('c26.14 ', N);
      end;
      WriteLn('c26.15');
    end;
  except
    on E: Exception do begin
      WriteLn('c26.17 ', E.Message);
      WriteLn('c26.16 ', N);
      if N < 2 then raise;
    end;
  end;
end;
procedure C26P2(N {:Integer});
begin
  if N <= 0 then Exit;
  C26P2(N - 1);
  WriteLn('c26.18');
end;
procedure C26;
var V {:Integer};
begin
  WriteLn('case 26');
  try
    C26P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C26F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C27P0(N: Integer); forward;
//fpc: procedure C27P1(N: Integer); forward;
//fpc: procedure C27P2(N: Integer); forward;
procedure C27P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if W1 <> 4 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      C27P1(N - 1);
    until W2 >= 0;
  end;
  try
    try
      if N < 2 then Exit;
    except
      WriteLn('c27.1');
    end;
  except
    on E: Exception do begin
      WriteLn('c27.2 ', E.Message);
      C27P2(N - 1);
    end;
  end;
  try
    try
      try
        if N > 0 then Exit;
      except
        on E: Exception do begin
          WriteLn('c27.3 ', E.Message);
        end;
      end;
      if N = 4 then Exit;
    finally
      WriteLn('c27.4');
      try
        WriteLn('c27.5');
      finally
        WriteLn('c27.6');
        if N < 1 then raise Exception.Create('c27.7');
        WriteLn('c27.8 ', N);
      end;
    end;
    try
      for L3 := 1 to 0 do begin
        WriteLn('c27.9 ', L3);
      end;
    except
      on E: Exception do begin
        WriteLn('c27.11 ', E.Message);
        for L3 := 1 to 3 do begin
          WriteLn('c27.10 ', N);
          if L3 < 0 then Exit;
        end;
      end;
    end;
  finally
    WriteLn('c27.12');
  end;
end;
procedure C27P1(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 2 do begin
    if L1 > 0 then Break;
    try
      Exit;
    except
      WriteLn('c27.13');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C27P1(N - 2);
      until W3 >= 3;
      if N <> 4 then Continue;
    end;
  end;
  if N > 0 then raise Exception.Create('c27.14');
end;
procedure C27P2(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c27.15 base'); Exit; end;
  C27P1(N);
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 = 3 then Break;
    until W2 >= 0;
    try
      try
        C27P0(N);
        WriteLn('c27.16');
      except
        on E: Exception do begin
          WriteLn('c27.17 ', E.Message);
          if N = 0 then Exit;
        end;
      end;
      for L3 := 2 downto 1 do begin
        if L3 < 1 then raise Exception.Create('c27.18');
        if L3 > 3 then Break;
      end;
    except
      on E: Exception do begin
        WriteLn('c27.20 ', E.Message);
        if N > 0 then raise Exception.Create('c27.19');
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c27.24 ', E.Message);
      WriteLn('c27.21 ', N);
      W2 := 0;
      while W2 < 3 do begin
        W2 := W2 + 1;
        for L3 := 1 to 0 do begin
          WriteLn('c27.22 ', W2);
        end;
        WriteLn('c27.23');
      end;
    end;
  end;
end;
procedure C27;
var V {:Integer};
begin
  WriteLn('case 27');
  try
    C27P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C27P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C28F0(N: Integer): Integer; forward;
//fpc: function C28F1(N: Integer): Integer; forward;
function C28F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  try
    WriteLn('c28.1');
    if Result = 1 then raise Exception.Create('c28.2');
  except
    on E: Exception do begin
      WriteLn('c28.3 ', E.Message);
      if Result = 4 then Exit;
    end;
  end;
  Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        WriteLn('c28.4 ', Result);
      finally
        WriteLn('c28.5');
      end;
    end;
    if W1 > 3 then begin Result := 18; Exit; end;
  end;
end;
function C28F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  try
    if N = 4 then raise Exception.Create('c28.6');
    if C28F0(N) > 2 then WriteLn('c28.7');
  finally
    WriteLn('c28.8');
    WriteLn('c28.9');
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if N > 2 then raise Exception.Create('c28.10');
    C28F0(N);
  end;
  WriteLn('c28.11 ', N);
end;
procedure C28;
var V {:Integer};
begin
  WriteLn('case 28');
  try
    V := C28F0(4);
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
end;
//fpc: procedure C29P0(N: Integer); forward;
//fpc: procedure C29P1(N: Integer); forward;
procedure C29P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c29.1 base'); Exit; end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      try
        C29P1(N - 1);
        if W1 <> 0 then Break;
      except
        on E: Exception do begin
          WriteLn('c29.3 ', E.Message);
          C29P1(N - 2);
          WriteLn('c29.2');
        end;
      end;
    finally
      WriteLn('c29.4');
    end;
  end;
  WriteLn('c29.5 ', N);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 1 to 2 do begin
      try
        if W1 < 4 then Exit;
        if N <> 0 then Exit;
      finally
        WriteLn('c29.6');
      end;
    end;
    try
      try
        if N <> 1 then Exit;
        if W1 > 3 then raise Exception.Create('c29.7');
      finally
        WriteLn('c29.8');
      end;
      try
        if N > 1 then Continue;
      finally
        WriteLn('c29.9');
        WriteLn('c29.10 ', W1);
        WriteLn('c29.11 ', W1);
      end;
    except
      on E: Exception do begin
        WriteLn('c29.13 ', E.Message);
        WriteLn('c29.12');
      end;
    end;
  until W1 >= 0;
end;
procedure C29P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c29.14 base'); Exit; end;
  if N > 1 then raise Exception.Create('c29.15');
  C29P1(N - 1);
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if N <> 4 then Exit;
  end;
end;
procedure C29;
var V {:Integer};
begin
  WriteLn('case 29');
  try
    C29P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C29P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C30F0(N: Integer): Integer; forward;
//fpc: function C30F1(N: Integer): Integer; forward;
//fpc: function C30F2(N: Integer): Integer; forward;
function C30F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      try
        if Result = 4 then begin Result := 86; Exit; end;
        Result := Result + 4;
      except
        on E: Exception do begin
          WriteLn('c30.1 ', E.Message);
          if N <> 2 then raise;
        end;
      end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        C30F1(N - 2);
        Result := Result + 6;
      end;
    finally
      WriteLn('c30.2');
      try
        if Result > 4 then raise Exception.Create('c30.3');
      finally
        WriteLn('c30.4');
        if C30F0(N - 2) > 0 then WriteLn('c30.5');
        WriteLn('c30.6');
      end;
    end;
  finally
    WriteLn('c30.7');
    if Result <> 1 then raise Exception.Create('c30.8');
    WriteLn('c30.9');
  end;
  Result := Result + 6;
end;
function C30F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  if Result < 0 then begin Result := 75; Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 <> 0 then Continue;
    try
      if W1 = 2 then Break;
    finally
      WriteLn('c30.10');
      Result := Result + 5;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        C30F1(N - 2);
        C30F2(N - 2);
      end;
    end;
  until W1 >= 1;
end;
function C30F2(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  Result := Result + C30F1(N - 1);
  WriteLn('c30.11 ', N);
  Result := Result + 3;
end;
procedure C30;
var V {:Integer};
begin
  WriteLn('case 30');
  try
    V := C30F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C31P0(N: Integer); forward;
procedure C31P0(N {:Integer});
begin
  WriteLn('c31.1 ', N);
  try
    try
      try
        if N <> 1 then Exit;
        if N > 3 then raise Exception.Create('c31.2');
      finally
        WriteLn('c31.3');
        if N <> 2 then raise Exception.Create('c31.4');
        WriteLn('c31.5 ', N);
      end;
    except
      WriteLn('c31.6');
    end;
    if N < 4 then Exit;
  except
    on E: Exception do begin
      WriteLn('c31.8 ', E.Message);
      if N < 0 then raise Exception.Create('c31.7');
    end;
  end;
  if N > 2 then Exit;
end;
procedure C31;
var V {:Integer};
begin
  WriteLn('case 31');
  try
    C31P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C31P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C32P0(N: Integer); forward;
//fpc: procedure C32P1(N: Integer); forward;
//fpc: function C32F2(N: Integer): Integer; forward;
procedure C32P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 < 2 then Exit;
        if N > 3 then Break;
      end;
      try
        Exit;
      except
        on E: Exception do begin
          WriteLn('c32.1 ', E.Message);
        end;
      end;
    finally
      WriteLn('c32.2');
      C32P1(N - 1);
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        WriteLn('c32.3 ', W3);
        C32F2(N - 2);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c32.4 ', E.Message);
    end;
  end;
  if N <> 2 then raise Exception.Create('c32.5');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c32.6 ', W1);
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c32.7 ', W1);
      end;
    finally
      WriteLn('c32.8');
    end;
  until W1 >= 1;
end;
procedure C32P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c32.9 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N < 3 then raise Exception.Create('c32.10');
    try
      try
        if W1 > 3 then Break;
      except
        on E: Exception do begin
          WriteLn('c32.11 ', E.Message);
          if N <> 4 then Continue;
        end;
      end;
    except
      WriteLn('c32.12');
    end;
  until W1 >= 1;
  if C32F2(N - 1) > 2 then WriteLn('c32.13');
end;
function C32F2(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  Result := Result + C32F2(N - 2);
  Result := Result + 6;
  if N > 3 then raise Exception.Create('c32.14');
end;
procedure C32;
var V {:Integer};
begin
  WriteLn('case 32');
  try
    C32P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C32P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C33P0(N: Integer); forward;
//fpc: function C33F1(N: Integer): Integer; forward;
//fpc: function C33F2(N: Integer): Integer; forward;
procedure C33P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if N <> 1 then Exit;
  try
    if C33F2(N - 2) > 2 then WriteLn('c33.1');
  finally
    WriteLn('c33.2');
    if N = 0 then raise Exception.Create('c33.3');
    C33F1(N - 2);
  end;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      WriteLn('c33.4 ', N);
      if W2 <> 4 then raise Exception.Create('c33.5');
    end;
  except
    WriteLn('c33.11');
    try
      try
        WriteLn('c33.6 ', N);
      except
        on E: Exception do begin
          WriteLn('c33.9 ', E.Message);
          WriteLn('c33.7 ', N);
          WriteLn('c33.8');
        end;
      end;
    finally
      WriteLn('c33.10');
    end;
  end;
end;
function C33F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    if N < 4 then begin Result := 60; Exit; end;
  finally
    WriteLn('c33.12');
    try
      try
        C33F2(N - 1);
      except
        on E: Exception do begin
          WriteLn('c33.14 ', E.Message);
          if Result > 1 then raise;
          WriteLn('c33.13 ', N);
        end;
      end;
    except
      WriteLn('c33.16');
      V := C33F2(N - 2) + 2;
      WriteLn('c33.15 ', V);
    end;
    try
      Result := Result + 4;
    finally
      WriteLn('c33.17');
      WriteLn('c33.18 ', N);
      for L3 := 0 downto 0 do begin
        if L3 > 4 then Break;
        WriteLn('c33.19 ', N);
      end;
    end;
  end;
  if Result = 3 then Exit;
end;
function C33F2(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      Result := Result + 7;
      try
        if C33F1(N) > 4 then WriteLn('c33.20');
        Result := Result + 4;
      finally
        WriteLn('c33.21');
      end;
    except
      on E: Exception do begin
        WriteLn('c33.22 ', E.Message);
      end;
    end;
    if Result <> 4 then Exit;
  except
    WriteLn('c33.23');
    if N > 4 then raise;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if W1 < 0 then raise Exception.Create('c33.24');
    except
      on E: Exception do begin
        WriteLn('c33.25 ', E.Message);
        if W1 <> 4 then raise;
        if Result <> 3 then Break;
      end;
    end;
    try
      for L3 := 1 to 3 do begin
        C33P0(N);
      end;
      try
        if N > 4 then Continue;
      finally
        WriteLn('c33.26');
        WriteLn('c33.27');
      end;
    except
      on E: Exception do begin
        WriteLn('c33.28 ', E.Message);
      end;
    end;
  until W1 >= 1;
  try
    try
      try
        if N <> 2 then begin Result := 59; Exit; end;
        if N < 2 then begin Result := 66; Exit; end;
      except
        on E: Exception do begin
          WriteLn('c33.29 ', E.Message);
          Result := Result + 7;
        end;
      end;
      WriteLn('c33.30 ', N);
    except
      on E: Exception do begin
        WriteLn('c33.31 ', E.Message);
        Result := Result + 2;
      end;
    end;
    try
      try
        WriteLn('c33.32 ', N);
        WriteLn('c33.33 ', N);
      except
        on E: Exception do begin
          WriteLn('c33.35 ', E.Message);
          WriteLn('c33.34');
          Exit;
        end;
      end;
      for L3 := 1 downto 1 do begin
        if L3 > 4 then begin Result := 90; Exit; end;
      end;
    except
      on E: Exception do begin
        WriteLn('c33.36 ', E.Message);
        Result := Result + 4;
        Exit;
      end;
    end;
  finally
    WriteLn('c33.37');
    try
      try
        Result := Result + 1;
        if N < 4 then raise Exception.Create('c33.38');
      finally
        WriteLn('c33.39');
        Result := Result + 5;
        if Result <> 4 then raise Exception.Create('c33.40');
      end;
      WriteLn('c33.41 ', Result);
    except
      WriteLn('c33.44');
      if N > 2 then raise Exception.Create('c33.42');
      WriteLn('c33.43 ', N);
    end;
  end;
end;
procedure C33;
var V {:Integer};
begin
  WriteLn('case 33');
  try
    V := C33F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C33F2(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C34P0(N: Integer); forward;
//fpc: procedure C34P1(N: Integer); forward;
//fpc: procedure C34P2(N: Integer); forward;
procedure C34P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if W1 > 3 then raise Exception.Create('c34.1');
    finally
      WriteLn('c34.2');
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      Exit;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        C34P2(N - 1);
      end;
    until W2 >= 3;
  end;
  WriteLn('c34.3 ', N);
  WriteLn('c34.4 ', N);
end;
procedure C34P1(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    Exit;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      C34P2(N - 2);
      if W2 < 4 then raise Exception.Create('c34.5');
    end;
  except
    on E: Exception do begin
      WriteLn('c34.11 ', E.Message);
      try
        if N < 4 then raise Exception.Create('c34.6');
        try
          if N < 4 then Exit;
          C34P2(N - 2);
        except
          on E: Exception do begin
            WriteLn('c34.9 ', E.Message);
            WriteLn('c34.7');
            WriteLn('c34.8');
          end;
        end;
      finally
        WriteLn('c34.10');
        for L3 := 0 to 1 do begin
          if L3 = 2 then Break;
          if N < 3 then Break;
        end;
      end;
    end;
  end;
  try
    WriteLn('c34.12 ', N);
    WriteLn('c34.13');
  except
    on E: Exception do begin
      WriteLn('c34.32 ', E.Message);
      try
        WriteLn('c34.14 ', N);
      finally
        WriteLn('c34.15');
        for L3 := 1 to 0 do begin
          if N < 4 then raise Exception.Create('c34.16');
          WriteLn('c34.17');
        end;
      end;
      try
        try
          if N = 4 then raise Exception.Create('c34.18');
          WriteLn('c34.19');
        except
          WriteLn('c34.20');
        end;
        try
          WriteLn('c34.21 ', N);
          WriteLn('c34.22 ', N);
        finally
          WriteLn('c34.23');
          WriteLn('c34.24');
          if N > 0 then raise Exception.Create('c34.25');
        end;
      finally
        WriteLn('c34.26');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N <> 1 then Break;
          if W3 < 2 then Break;
        until W3 >= 2;
        try
          WriteLn('c34.27');
          WriteLn('c34.28');
        finally
          WriteLn('c34.29');
          if N <> 2 then raise Exception.Create('c34.30');
          WriteLn('c34.31');
        end;
      end;
    end;
  end;
  WriteLn('c34.33 ', N);
end;
procedure C34P2(N {:Integer});
begin
  if N <= 0 then Exit;
  if N = 0 then raise Exception.Create('c34.34');
  C34P0(N);
end;
procedure C34;
var V {:Integer};
begin
  WriteLn('case 34');
  try
    C34P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C35F0(N: Integer): Integer; forward;
//fpc: procedure C35P1(N: Integer); forward;
//fpc: procedure C35P2(N: Integer); forward;
function C35F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      for L3 := 1 to 3 do begin
        if L3 < 4 then Continue;
        Exit;
      end;
    finally
      WriteLn('c35.1');
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N < 3 then raise Exception.Create('c35.2');
        Result := Result + 1;
      end;
    until W2 >= 3;
  until W1 >= 3;
  try
    C35P1(N - 2);
    Exit;
  except
    on E: Exception do begin
      WriteLn('c35.3 ', E.Message);
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N <> 2 then begin Result := 55; Exit; end;
  until W1 >= 1;
end;
procedure C35P1(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c35.4 base'); Exit; end;
  try
    if N < 2 then Exit;
  except
    on E: Exception do begin
      WriteLn('c35.7 ', E.Message);
      for L2 := 1 to 1 do begin
        if L2 = 0 then raise Exception.Create('c35.5');
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          WriteLn('c35.6 ', L2);
        end;
      end;
    end;
  end;
  C35P2(N - 2);
  for L1 := 0 to 0 do begin
    WriteLn('c35.8 ', N);
    try
      try
        if N <> 3 then Exit;
        C35P2(N - 2);
      except
        on E: Exception do begin
          WriteLn('c35.10 ', E.Message);
          WriteLn('c35.9 ', N);
          if L1 <> 4 then Continue;
        end;
      end;
    finally
      WriteLn('c35.11');
      WriteLn('c35.12 ', L1);
    end;
  end;
end;
procedure C35P2(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c35.13 base'); Exit; end;
  WriteLn('c35.14');
  try
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if N = 0 then Exit;
    end;
    if N < 3 then raise Exception.Create('c35.15');
  finally
    WriteLn('c35.16');
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      C35P1(N);
    end;
  end;
end;
procedure C35;
var V {:Integer};
begin
  WriteLn('case 35');
  try
    V := C35F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C35F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C35P2(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C36P0(N: Integer); forward;
//fpc: procedure C36P1(N: Integer); forward;
procedure C36P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c36.1 base'); Exit; end;
  try
    WriteLn('c36.2');
    try
      try
        C36P1(N - 2);
      finally
        WriteLn('c36.3');
      end;
    finally
      WriteLn('c36.4');
    end;
  except
    WriteLn('c36.13');
    if N > 0 then raise;
    try
      try
        C36P0(N - 1);
      finally
        WriteLn('c36.5');
        WriteLn('c36.6');
      end;
      try
        WriteLn('c36.7');
        WriteLn('c36.8 ', N);
      except
        on E: Exception do begin
          WriteLn('c36.9 ', E.Message);
        end;
      end;
    finally
      WriteLn('c36.10');
      if N <> 1 then raise Exception.Create('c36.11');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        WriteLn('c36.12 ', W3);
      end;
    end;
  end;
  if N = 1 then Exit;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    WriteLn('c36.14 ', N);
  end;
end;
procedure C36P1(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c36.15 base'); Exit; end;
  try
    C36P1(N - 1);
    C36P0(N - 1);
  finally
    WriteLn('c36.16');
    for L2 := 1 to 3 do begin
      WriteLn('c36.17 ', L2);
    end;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if W2 = 2 then raise Exception.Create('c36.18');
    end;
  end;
  try
    try
      try
        WriteLn('c36.19 ', N);
      except
        WriteLn('c36.20');
      end;
    finally
      WriteLn('c36.21');
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if N = 4 then raise Exception.Create('c36.22');
        WriteLn('c36.23 ', W3);
      end;
    end;
    if N <> 0 then raise Exception.Create('c36.24');
  finally
    WriteLn('c36.25');
  end;
end;
procedure C36;
var V {:Integer};
begin
  WriteLn('case 36');
  try
    C36P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C37F0(N: Integer): Integer; forward;
//fpc: procedure C37P1(N: Integer); forward;
function C37F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  Result := Result + C37F0(N - 2);
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      for L3 := 0 to 0 do begin
        Result := Result + 4;
        if L3 <> 2 then Continue;
      end;
      if W2 = 4 then Break;
    until W2 >= 3;
  except
    on E: Exception do begin
      WriteLn('c37.6 ', E.Message);
      Result := Result + 7;
      try
        try
          if C37F0(N - 1) > 2 then WriteLn('c37.1');
          Result := Result + 4;
        except
          WriteLn('c37.3');
          WriteLn('c37.2');
          if N = 1 then raise;
        end;
        WriteLn('c37.4 ', Result);
      except
        on E: Exception do begin
          WriteLn('c37.5 ', E.Message);
          if Result > 0 then begin Result := 39; Exit; end;
        end;
      end;
    end;
  end;
end;
procedure C37P1(N {:Integer});
begin
  if N <= 0 then Exit;
  C37P1(N - 1);
  if N <> 4 then raise Exception.Create('c37.7');
end;
procedure C37;
var V {:Integer};
begin
  WriteLn('case 37');
  try
    V := C37F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C37F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C37P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C38P0(N: Integer); forward;
//fpc: procedure C38P1(N: Integer); forward;
//fpc: procedure C38P2(N: Integer); forward;
procedure C38P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N < 1 then Exit;
  try
    try
      try
        C38P2(N - 1);
      finally
        WriteLn('c38.1');
      end;
      if N = 2 then Exit;
    except
      on E: Exception do begin
        WriteLn('c38.2 ', E.Message);
      end;
    end;
    for L2 := 0 to 2 do begin
      if N <> 3 then raise Exception.Create('c38.3');
      if L2 = 1 then raise Exception.Create('c38.4');
    end;
  finally
    WriteLn('c38.5');
    try
      C38P2(N - 1);
    finally
      WriteLn('c38.6');
      try
        WriteLn('c38.7');
      except
        on E: Exception do begin
          WriteLn('c38.10 ', E.Message);
          WriteLn('c38.8');
          if N < 4 then raise Exception.Create('c38.9');
        end;
      end;
      WriteLn('c38.11');
    end;
  end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        WriteLn('c38.12 ', N);
      end;
    end;
    if W1 = 4 then Break;
  end;
end;
procedure C38P1(N {:Integer});
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c38.13 ', W3);
        if N > 2 then Continue;
      until W3 >= 2;
      try
        WriteLn('c38.14 ', N);
      except
        on E: Exception do begin
          WriteLn('c38.15 ', E.Message);
          if N < 2 then Exit;
        end;
      end;
    except
      WriteLn('c38.19');
      WriteLn('c38.16');
      try
        C38P0(N);
      except
        WriteLn('c38.18');
        if N <> 3 then raise Exception.Create('c38.17');
        if N = 0 then Exit;
      end;
    end;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if W2 = 4 then Break;
      if W2 > 2 then Continue;
    end;
  finally
    WriteLn('c38.20');
    C38P0(N - 1);
    try
      try
        if N < 1 then raise Exception.Create('c38.21');
      finally
        WriteLn('c38.22');
        WriteLn('c38.23');
        WriteLn('c38.24');
      end;
    except
      on E: Exception do begin
        WriteLn('c38.25 ', E.Message);
      end;
    end;
  end;
  if N > 1 then Exit;
end;
procedure C38P2(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C38P2(N - 2);
    try
      try
        C38P1(N - 1);
        if N < 3 then raise Exception.Create('c38.26');
      except
        on E: Exception do begin
          WriteLn('c38.28 ', E.Message);
          WriteLn('c38.27 ', N);
          if N <> 1 then Exit;
        end;
      end;
      WriteLn('c38.29 ', N);
    except
      WriteLn('c38.32');
      WriteLn('c38.30');
      if N = 1 then raise Exception.Create('c38.31');
    end;
  except
    on E: Exception do begin
      WriteLn('c38.33 ', E.Message);
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N > 4 then Exit;
  until W1 >= 0;
  for L1 := 3 downto 1 do begin
    if N <> 4 then Break;
  end;
end;
procedure C38;
var V {:Integer};
begin
  WriteLn('case 38');
  try
    C38P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C39F0(N: Integer): Integer; forward;
function C39F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if C39F0(N - 1) > 4 then WriteLn('c39.1');
  try
    if Result <> 0 then Exit;
  except
    WriteLn('c39.2');
    if Result <> 1 then raise;
  end;
  if C39F0(N - 2) > 2 then WriteLn('c39.3');
end;
procedure C39;
var V {:Integer};
begin
  WriteLn('case 39');
  try
    V := C39F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C39F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C39F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C40P0(N: Integer); forward;
procedure C40P0(N {:Integer});
begin
  if N <= 0 then Exit;
  C40P0(N - 2);
  C40P0(N - 2);
end;
procedure C40;
var V {:Integer};
begin
  WriteLn('case 40');
  try
    C40P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C41P0(N: Integer); forward;
//fpc: procedure C41P1(N: Integer); forward;
//fpc: procedure C41P2(N: Integer); forward;
procedure C41P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      try
        C41P1(N - 1);
      finally
        WriteLn('c41.1');
      end;
    except
      WriteLn('c41.3');
      C41P0(N - 1);
      if N <> 0 then raise Exception.Create('c41.2');
    end;
  finally
    WriteLn('c41.4');
    try
      WriteLn('c41.5 ', N);
      for L3 := 1 to 0 do begin
        WriteLn('c41.6 ', L3);
      end;
    except
      WriteLn('c41.8');
      WriteLn('c41.7 ', N);
    end;
  end;
  for L1 := 2 downto 1 do begin
    WriteLn('c41.9 ', N);
  end;
end;
procedure C41P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    WriteLn('c41.10');
    C41P1(N - 2);
  until W1 >= 0;
  if N <> 0 then raise Exception.Create('c41.11');
end;
procedure C41P2(N {:Integer});
begin
  C41P1(N);
  C41P1(N);
  try
    WriteLn('c41.12 ', N);
  finally
    WriteLn('c41.13');
  end;
end;
procedure C41;
var V {:Integer};
begin
  WriteLn('case 41');
  try
    C41P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C42P0(N: Integer); forward;
procedure C42P0(N {:Integer});
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c42.1 base'); Exit; end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C42P0(N - 1);
        if W2 = 2 then Break;
      finally
        WriteLn('c42.2');
        if W2 <> 4 then raise Exception.Create('c42.3');
      end;
    until W2 >= 0;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C42P0(N - 2);
        Exit;
      until W3 >= 1;
    finally
      WriteLn('c42.4');
      WriteLn('c42.5 ', N);
    end;
  except
    on E: Exception do begin
      WriteLn('c42.6 ', E.Message);
    end;
  end;
  if N < 1 then Exit;
end;
procedure C42;
var V {:Integer};
begin
  WriteLn('case 42');
  try
    C42P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C42P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C42P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C43F0(N: Integer): Integer; forward;
//fpc: procedure C43P1(N: Integer); forward;
function C43F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  Exit;
  if Result <> 4 then raise Exception.Create('c43.1');
  try
    try
      try
        C43P1(N - 1);
        Result := Result + 2;
      finally
        WriteLn('c43.2');
        Result := Result + 5;
      end;
    except
      on E: Exception do begin
        WriteLn('c43.5 ', E.Message);
        try
          Result := Result + 8;
        finally
          WriteLn('c43.3');
          if N < 2 then raise Exception.Create('c43.4');
          Result := Result + 3;
        end;
        if Result < 3 then raise;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c43.7 ', E.Message);
      WriteLn('c43.6');
    end;
  end;
end;
procedure C43P1(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  if N = 2 then Exit;
  for L1 := 0 downto 0 do begin
    if N < 1 then Exit;
    WriteLn('c43.8 ', N);
  end;
  for L1 := 3 downto 0 do begin
    if L1 > 0 then Exit;
    if L1 > 1 then Break;
  end;
end;
procedure C43;
var V {:Integer};
begin
  WriteLn('case 43');
  try
    C43P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C43F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C43P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C44F0(N: Integer): Integer; forward;
//fpc: procedure C44P1(N: Integer); forward;
//fpc: procedure C44P2(N: Integer); forward;
function C44F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        WriteLn('c44.1 ', N);
      finally
        WriteLn('c44.2');
        C44P2(N - 1);
        WriteLn('c44.3 ', Result);
      end;
      if N = 4 then begin Result := 17; Exit; end;
    end;
  end;
  WriteLn('c44.4 ', Result);
end;
procedure C44P1(N {:Integer});
begin
  if N < 4 then raise Exception.Create('c44.5');
  if N < 1 then Exit;
end;
procedure C44P2(N {:Integer});
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  if N > 0 then Exit;
  try
    WriteLn('c44.6');
    try
      try
        WriteLn('c44.7');
        WriteLn('c44.8 ', N);
      except
        on E: Exception do begin
          WriteLn('c44.9 ', E.Message);
        end;
      end;
      for L3 := 0 to 0 do begin
        if L3 < 0 then Exit;
        C44P1(N - 1);
      end;
    except
      on E: Exception do begin
        WriteLn('c44.13 ', E.Message);
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          if C44F0(N) > 0 then WriteLn('c44.10');
        end;
        try
          WriteLn('c44.11');
        finally
          WriteLn('c44.12');
        end;
      end;
    end;
  finally
    WriteLn('c44.14');
  end;
  try
    if N < 2 then raise Exception.Create('c44.15');
    if N < 3 then raise Exception.Create('c44.16');
  except
    on E: Exception do begin
      WriteLn('c44.17 ', E.Message);
    end;
  end;
end;
procedure C44;
var V {:Integer};
begin
  WriteLn('case 44');
  try
    C44P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C44F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C45F0(N: Integer): Integer; forward;
function C45F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    C45F0(N - 1);
    if N > 1 then raise Exception.Create('c45.1');
  finally
    WriteLn('c45.2');
  end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if N <> 0 then Exit;
  end;
  WriteLn('c45.3 ', Result);
end;
procedure C45;
var V {:Integer};
begin
  WriteLn('case 45');
  try
    V := C45F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C45F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C45F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C46P0(N: Integer); forward;
//fpc: procedure C46P1(N: Integer); forward;
//fpc: function C46F2(N: Integer): Integer; forward;
procedure C46P0(N {:Integer});
begin
  WriteLn('c46.1 ', N);
  if N <> 2 then Exit;
end;
procedure C46P1(N {:Integer});
var L2 {:Integer};
begin
  Exit;
  try
    for L2 := 1 to 1 do begin
      try
        C46P0(N - 1);
        WriteLn('c46.2 ', L2);
      except
        on E: Exception do begin
          WriteLn('c46.3 ', E.Message);
        end;
      end;
    end;
  finally
    WriteLn('c46.4');
  end;
end;
function C46F2(N {:Integer}) {:Integer};
begin
  Result := 3;
  WriteLn('c46.5 ', N);
  Result := Result + 9;
end;
procedure C46;
var V {:Integer};
begin
  WriteLn('case 46');
  try
    C46P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C46F2(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C46P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C47P0(N: Integer); forward;
procedure C47P0(N {:Integer});
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <> 4 then raise Exception.Create('c47.1');
  WriteLn('c47.2');
  try
    if N <> 4 then raise Exception.Create('c47.3');
  finally
    WriteLn('c47.4');
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W2 = 2 then raise Exception.Create('c47.5');
        if N > 1 then Break;
      until W3 >= 3;
      WriteLn('c47.6 ', N);
    end;
  end;
end;
procedure C47;
var V {:Integer};
begin
  WriteLn('case 47');
  try
    C47P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C47P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C48P0(N: Integer); forward;
//fpc: function C48F1(N: Integer): Integer; forward;
procedure C48P0(N {:Integer});
var L3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c48.1 base'); Exit; end;
  try
    try
      try
        C48P0(N - 1);
      except
        on E: Exception do begin
          WriteLn('c48.3 ', E.Message);
          if N < 0 then raise Exception.Create('c48.2');
        end;
      end;
      C48P0(N - 1);
    except
      WriteLn('c48.5');
      for L3 := 0 to 3 do begin
        WriteLn('c48.4 ', N);
      end;
    end;
  finally
    WriteLn('c48.6');
  end;
  Exit;
  WriteLn('c48.7 ', N);
end;
function C48F1(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if Result = 2 then begin Result := 76; Exit; end;
  C48P0(N);
end;
procedure C48;
var V {:Integer};
begin
  WriteLn('case 48');
  try
    V := C48F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C48F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C49P0(N: Integer); forward;
//fpc: function C49F1(N: Integer): Integer; forward;
//fpc: procedure C49P2(N: Integer); forward;
procedure C49P0(N {:Integer});
begin
  if N <= 0 then Exit;
  if N = 3 then Exit;
  Exit;
end;
function C49F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N = 2 then raise Exception.Create('c49.1');
  if Result < 3 then raise Exception.Create('c49.2');
  Result := Result + 1;
end;
procedure C49P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c49.3 base'); Exit; end;
  WriteLn('c49.4 ', N);
  try
    try
      if N = 1 then Exit;
    finally
      WriteLn('c49.5');
    end;
  except
    WriteLn('c49.6');
  end;
end;
procedure C49;
var V {:Integer};
begin
  WriteLn('case 49');
  try
    C49P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C50P0(N: Integer); forward;
//fpc: procedure C50P1(N: Integer); forward;
procedure C50P0(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 2 downto 0 do begin
    if N = 2 then raise Exception.Create('c50.1');
    if L1 <> 3 then Break;
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W2 > 1 then Exit;
        WriteLn('c50.2 ', N);
      except
        on E: Exception do begin
          WriteLn('c50.3 ', E.Message);
          if W2 <> 1 then Exit;
        end;
      end;
    until W2 >= 1;
  finally
    WriteLn('c50.4');
    C50P0(N - 2);
  end;
  try
    try
      C50P0(N - 1);
    finally
      WriteLn('c50.5');
    end;
    if N = 0 then Exit;
  finally
    WriteLn('c50.6');
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 <> 0 then Continue;
        WriteLn('c50.7');
      end;
      WriteLn('c50.8 ', N);
    finally
      WriteLn('c50.9');
      try
        WriteLn('c50.10');
        WriteLn('c50.11 ', N);
      except
        on E: Exception do begin
          WriteLn('c50.13 ', E.Message);
          WriteLn('c50.12');
        end;
      end;
      if N > 0 then raise Exception.Create('c50.14');
    end;
  end;
end;
procedure C50P1(N {:Integer});
begin
  WriteLn('c50.15 ', N);
  WriteLn('c50.16');
end;
procedure C50;
var V {:Integer};
begin
  WriteLn('case 50');
  try
    C50P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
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
