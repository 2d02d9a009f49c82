uses SysUtils;
//fpc: procedure C101P0(N: Integer); forward;
procedure C101P0(N {:Integer});
var L1 {:Integer};
begin
  if N > 3 then Exit;
  for L1 := 0 to 1 do begin
    WriteLn('c101.1 ', L1);
    if N = 2 then Exit;
  end;
  try
    if N < 0 then Exit;
  except
    WriteLn('c101.2');
  end;
end;
procedure C101;
var V {:Integer};
begin
  WriteLn('case 101');
  try
    C101P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C101P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C102F0(N: Integer): Integer; forward;
function C102F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  WriteLn('c102.1');
  try
    try
      if N <> 1 then begin Result := 90; Exit; end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N < 4 then begin Result := 96; Exit; end;
        if N = 2 then Continue;
      end;
    except
      on E: Exception do begin
        WriteLn('c102.2 ', E.Message);
        if N < 2 then begin Result := 40; Exit; end;
      end;
    end;
    try
      for L3 := 0 to 1 do begin
        Result := Result + 4;
      end;
      if N <> 3 then begin Result := 26; Exit; end;
    except
      WriteLn('c102.3');
    end;
  except
    WriteLn('c102.9');
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c102.4 ', N);
      until W3 >= 0;
      if N > 1 then begin Result := 52; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c102.8 ', E.Message);
        try
          WriteLn('c102.5');
        except
          on E: Exception do begin
            WriteLn('c102.6 ', E.Message);
          end;
        end;
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          WriteLn('c102.7 ', Result);
        end;
      end;
    end;
  end;
end;
procedure C102;
var V {:Integer};
begin
  WriteLn('case 102');
  try
    V := C102F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C102F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C103F0(N: Integer): Integer; forward;
//fpc: procedure C103P1(N: Integer); forward;
//fpc: procedure C103P2(N: Integer); forward;
function C103F0(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  Result := Result + 8;
  try
    try
      if N > 3 then raise Exception.Create('c103.1');
      WriteLn('c103.2 ', N);
    except
      on E: Exception do begin
        WriteLn('c103.4 ', E.Message);
        WriteLn('c103.3 ', N);
      end;
    end;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        C103P1(N - 1);
      except
        WriteLn('c103.6');
        WriteLn('c103.5 ', W2);
      end;
    end;
  finally
    WriteLn('c103.7');
    C103F0(N - 1);
  end;
  Result := Result + 8;
end;
procedure C103P1(N {:Integer});
var V {:Integer};
begin
  if N <= 0 then Exit;
  V := C103F0(N) + 2;
  WriteLn('c103.8 ', V);
  if N > 1 then raise Exception.Create('c103.9');
end;
procedure C103P2(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  C103P2(N - 1);
  try
    C103P1(N - 1);
    if N <> 4 then Exit;
  finally
    WriteLn('c103.10');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c103.11 ', N);
        if N = 0 then Continue;
      except
        on E: Exception do begin
          WriteLn('c103.12 ', E.Message);
          if W2 <> 4 then raise;
        end;
      end;
      if N <> 2 then Break;
    until W2 >= 1;
  end;
  WriteLn('c103.13');
end;
procedure C103;
var V {:Integer};
begin
  WriteLn('case 103');
  try
    V := C103F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C104F0(N: Integer): Integer; forward;
function C104F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if C104F0(N - 2) > 0 then WriteLn('c104.1');
  if C104F0(N - 1) > 1 then WriteLn('c104.2');
end;
procedure C104;
var V {:Integer};
begin
  WriteLn('case 104');
  try
    V := C104F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C104F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C104F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C105P0(N: Integer); forward;
procedure C105P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 2 do begin
    C105P0(N - 2);
  end;
  if N <> 4 then raise Exception.Create('c105.1');
end;
procedure C105;
var V {:Integer};
begin
  WriteLn('case 105');
  try
    C105P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C105P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C106P0(N: Integer); forward;
procedure C106P0(N {:Integer});
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        C106P0(N - 1);
        C106P0(N - 2);
      end;
      if N < 3 then Exit;
    except
      on E: Exception do begin
        WriteLn('c106.1 ', E.Message);
        Exit;
      end;
    end;
    try
      if N = 0 then raise Exception.Create('c106.2');
      try
        WriteLn('c106.3 ', N);
        if N = 2 then Exit;
      except
        on E: Exception do begin
          WriteLn('c106.6 ', E.Message);
          if N > 2 then raise Exception.Create('c106.4');
          if N > 4 then raise Exception.Create('c106.5');
        end;
      end;
    finally
      WriteLn('c106.7');
      try
        if N <> 1 then raise Exception.Create('c106.8');
      finally
        WriteLn('c106.9');
      end;
      try
        WriteLn('c106.10 ', N);
        WriteLn('c106.11');
      finally
        WriteLn('c106.12');
        WriteLn('c106.13');
      end;
    end;
  finally
    WriteLn('c106.14');
    WriteLn('c106.15 ', N);
    WriteLn('c106.16');
  end;
  try
    if N <> 0 then Exit;
  except
    on E: Exception do begin
      WriteLn('c106.18 ', E.Message);
      WriteLn('c106.17');
    end;
  end;
  WriteLn('c106.19');
end;
procedure C106;
var V {:Integer};
begin
  WriteLn('case 106');
  try
    C106P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C107F0(N: Integer): Integer; forward;
//fpc: function C107F1(N: Integer): Integer; forward;
function C107F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if N = 1 then raise Exception.Create('c107.1');
  Result := Result + 9;
  try
    try
      Result := Result + 9;
      try
        if Result < 4 then begin Result := 28; Exit; end;
      except
        WriteLn('c107.3');
        WriteLn('c107.2 ', Result);
      end;
    finally
      WriteLn('c107.4');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N <> 4 then raise Exception.Create('c107.5');
      until W3 >= 3;
      WriteLn('c107.6 ', Result);
    end;
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if N <> 2 then Exit;
      end;
    finally
      WriteLn('c107.7');
      try
        WriteLn('c107.8 ', N);
        if N <> 3 then raise Exception.Create('c107.9');
      except
        on E: Exception do begin
          WriteLn('c107.11 ', E.Message);
          if N <> 4 then raise Exception.Create('c107.10');
          if N > 1 then raise;
        end;
      end;
    end;
  except
    WriteLn('c107.15');
    if N = 0 then begin Result := 80; Exit; end;
    try
      WriteLn('c107.12 ', Result);
      if N <> 4 then raise Exception.Create('c107.13');
    except
      on E: Exception do begin
        WriteLn('c107.14 ', E.Message);
      end;
    end;
  end;
end;
function C107F1(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if Result > 1 then Exit;
  if Result <> 3 then begin Result := 35; Exit; end;
end;
procedure C107;
var V {:Integer};
begin
  WriteLn('case 107');
  try
    V := C107F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C108F0(N: Integer): Integer; forward;
//fpc: procedure C108P1(N: Integer); forward;
function C108F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 4;
  for L1 := 2 downto 0 do begin
    C108P1(N - 2);
  end;
  Result := Result + 3;
  for L1 := 1 to 1 do begin
    if N = 1 then Continue;
    if L1 = 4 then begin Result := 68; Exit; end;
  end;
end;
procedure C108P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 0 downto 0 do begin
      try
        if W1 <> 3 then Break;
      finally
        WriteLn('c108.1');
        C108P1(N - 1);
      end;
      if W1 > 4 then Break;
    end;
  until W1 >= 0;
  try
    if C108F0(N) > 3 then WriteLn('c108.2');
  finally
    WriteLn('c108.3');
    WriteLn('c108.4');
  end;
end;
procedure C108;
var V {:Integer};
begin
  WriteLn('case 108');
  try
    C108P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C108P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C109P0(N: Integer); forward;
procedure C109P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 3 downto 1 do begin
    try
      if N > 1 then Break;
      C109P0(N - 1);
    except
      on E: Exception do begin
        WriteLn('c109.1 ', E.Message);
        if N <> 3 then Break;
      end;
    end;
  end;
  try
    if N = 0 then raise Exception.Create('c109.2');
    if N = 2 then Exit;
  except
    WriteLn('c109.3');
    C109P0(N - 2);
  end;
  if N < 4 then raise Exception.Create('c109.4');
end;
procedure C109;
var V {:Integer};
begin
  WriteLn('case 109');
  try
    C109P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C109P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C110F0(N: Integer): Integer; forward;
function C110F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  V := C110F0(N - 1) + 2;
  WriteLn('c110.1 ', V);
  if Result < 0 then raise Exception.Create('c110.2');
  Result := Result + 5;
end;
procedure C110;
var V {:Integer};
begin
  WriteLn('case 110');
  try
    V := C110F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C110F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C111F0(N: Integer): Integer; forward;
//fpc: function C111F1(N: Integer): Integer; forward;
//fpc: procedure C111P2(N: Integer); forward;
function C111F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  WriteLn('c111.1 ', N);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if Result <> 1 then begin Result := 27; Exit; end;
  until W1 >= 1;
end;
function C111F1(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  try
    if Result = 4 then begin Result := 53; Exit; end;
  finally
    WriteLn('c111.2');
    try
      WriteLn('c111.3 ', N);
    except
      WriteLn('c111.4');
      if N < 1 then raise;
    end;
  end;
  try
    WriteLn('c111.5 ', N);
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if W2 <> 1 then raise Exception.Create('c111.6');
      try
        if Result > 2 then raise Exception.Create('c111.7');
      except
        on E: Exception do begin
          WriteLn('c111.8 ', E.Message);
          if W2 = 2 then raise;
        end;
      end;
    end;
  finally
    WriteLn('c111.9');
    C111P2(N - 1);
    try
      C111P2(N - 2);
      Result := Result + 8;
    except
      on E: Exception do begin
        WriteLn('c111.12 ', E.Message);
        if N < 1 then raise Exception.Create('c111.10');
        WriteLn('c111.11 ', N);
      end;
    end;
  end;
  WriteLn('c111.13');
end;
procedure C111P2(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 1 to 1 do begin
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 < 0 then Exit;
      try
        C111F1(N - 1);
      finally
        WriteLn('c111.14');
        C111P2(N - 2);
      end;
    until W2 >= 1;
    WriteLn('c111.15 ', L1);
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      WriteLn('c111.16 ', N);
      if W1 > 1 then raise Exception.Create('c111.17');
    finally
      WriteLn('c111.18');
      try
        WriteLn('c111.19 ', N);
      except
        on E: Exception do begin
          WriteLn('c111.22 ', E.Message);
          WriteLn('c111.20 ', W1);
          WriteLn('c111.21 ', N);
        end;
      end;
      WriteLn('c111.23');
    end;
  until W1 >= 2;
end;
procedure C111;
var V {:Integer};
begin
  WriteLn('case 111');
  try
    V := C111F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C112P0(N: Integer); forward;
procedure C112P0(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if N < 3 then Exit;
  try
    if N = 0 then raise Exception.Create('c112.1');
  finally
    WriteLn('c112.2');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N > 2 then Break;
    until W2 >= 1;
  end;
  try
    C112P0(N - 2);
    C112P0(N - 2);
  finally
    WriteLn('c112.3');
    for L2 := 3 downto 1 do begin
      WriteLn('c112.4 ', N);
      try
        if L2 < 1 then Continue;
        WriteLn('c112.5');
      finally
        WriteLn('c112.6');
        if L2 = 2 then raise Exception.Create('c112.7');
        WriteLn('c112.8 ', L2);
      end;
    end;
    for L2 := 2 downto 1 do begin
      if N > 4 then Continue;
    end;
  end;
end;
procedure C112;
var V {:Integer};
begin
  WriteLn('case 112');
  try
    C112P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C113F0(N: Integer): Integer; forward;
function C113F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if Result < 4 then raise Exception.Create('c113.1');
  WriteLn('c113.2');
end;
procedure C113;
var V {:Integer};
begin
  WriteLn('case 113');
  try
    V := C113F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C113F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C114F0(N: Integer): Integer; forward;
//fpc: procedure C114P1(N: Integer); forward;
function C114F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  for L1 := 0 to 3 do begin
    if L1 < 2 then Continue;
    if L1 > 4 then begin Result := 96; Exit; end;
  end;
  Result := Result + 5;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      if W1 <> 2 then Exit;
    finally
      WriteLn('c114.1');
    end;
    try
      if N <> 3 then raise Exception.Create('c114.2');
    except
      on E: Exception do begin
        WriteLn('c114.3 ', E.Message);
      end;
    end;
  end;
end;
procedure C114P1(N {:Integer});
begin
  if N <= 0 then Exit;
  if C114F0(N - 1) > 4 then WriteLn('c114.4');
  WriteLn('c114.5');
end;
procedure C114;
var V {:Integer};
begin
  WriteLn('case 114');
  try
    V := C114F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C114F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C115P0(N: Integer); forward;
procedure C115P0(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c115.1 base'); Exit; end;
  Exit;
  try
    for L2 := 1 to 2 do begin
      for L3 := 1 to 0 do begin
        C115P0(N - 1);
        if N > 0 then Exit;
      end;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if W3 <> 4 then raise Exception.Create('c115.2');
        WriteLn('c115.3 ', N);
      end;
    end;
  finally
    WriteLn('c115.4');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 <> 3 then raise Exception.Create('c115.5');
    until W2 >= 0;
  end;
end;
procedure C115;
var V {:Integer};
begin
  WriteLn('case 115');
  try
    C115P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C116P0(N: Integer); forward;
//fpc: function C116F1(N: Integer): Integer; forward;
//fpc: function C116F2(N: Integer): Integer; forward;
procedure C116P0(N {:Integer});
var V {:Integer};
begin
  if N <= 0 then begin WriteLn('c116.1 base'); Exit; end;
  try
    try
      if N < 4 then raise Exception.Create('c116.2');
    except
      on E: Exception do begin
        WriteLn('c116.4 ', E.Message);
        WriteLn('c116.3 ', N);
      end;
    end;
    if C116F2(N - 2) > 0 then WriteLn('c116.5');
  finally
    WriteLn('c116.6');
    try
      try
        V := C116F2(N - 2) + 3;
        WriteLn('c116.7 ', V);
        WriteLn('c116.8');
      finally
        WriteLn('c116.9');
      end;
    finally
      WriteLn('c116.10');
      WriteLn('c116.11');
      WriteLn('c116.12');
    end;
    WriteLn('c116.13 ', N);
  end;
  if N > 2 then raise Exception.Create('c116.14');
  try
    WriteLn('c116.15 ', N);
  except
    on E: Exception do begin
      WriteLn('c116.16 ', E.Message);
    end;
  end;
end;
function C116F1(N {:Integer}) {:Integer};
begin
  Result := 4;
  WriteLn('c116.17 ', Result);
  Result := Result + 6;
  if Result = 3 then begin Result := 33; Exit; end;
end;
function C116F2(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if N < 3 then begin Result := 20; Exit; end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      if W1 < 2 then begin Result := 22; Exit; end;
      V := C116F2(N - 1) + 3;
      WriteLn('c116.18 ', V);
    finally
      WriteLn('c116.19');
    end;
  end;
  try
    try
      Exit;
      try
        V := C116F1(N) + 1;
        WriteLn('c116.20 ', V);
        WriteLn('c116.21 ', Result);
      finally
        WriteLn('c116.22');
        WriteLn('c116.23 ', Result);
        WriteLn('c116.24 ', Result);
      end;
    except
      on E: Exception do begin
        WriteLn('c116.25 ', E.Message);
      end;
    end;
  finally
    WriteLn('c116.26');
  end;
end;
procedure C116;
var V {:Integer};
begin
  WriteLn('case 116');
  try
    C116P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C117P0(N: Integer); forward;
//fpc: function C117F1(N: Integer): Integer; forward;
procedure C117P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c117.1 base'); Exit; end;
  if N <> 4 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N = 0 then Break;
    until W2 >= 1;
    if W1 > 1 then Continue;
  until W1 >= 0;
end;
function C117F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 > 1 then Continue;
    if Result > 4 then raise Exception.Create('c117.2');
  until W1 >= 3;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      Exit;
    until W2 >= 2;
    if C117F1(N - 1) > 1 then WriteLn('c117.3');
  finally
    WriteLn('c117.4');
    Result := Result + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c117.5 ', W2);
      finally
        WriteLn('c117.6');
        Result := Result + C117F1(N - 1);
        WriteLn('c117.7 ', W2);
      end;
    until W2 >= 2;
  end;
  Result := Result + 6;
end;
procedure C117;
var V {:Integer};
begin
  WriteLn('case 117');
  try
    C117P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C117P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C118F0(N: Integer): Integer; forward;
//fpc: procedure C118P1(N: Integer); forward;
function C118F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  Result := Result + 5;
  try
    try
      if Result > 0 then Exit;
    except
      on E: Exception do begin
        WriteLn('c118.3 ', E.Message);
        if C118F0(N - 1) > 4 then WriteLn('c118.1');
        if Result = 1 then raise Exception.Create('c118.2');
      end;
    end;
  finally
    WriteLn('c118.4');
    if Result = 0 then raise Exception.Create('c118.5');
    if C118F0(N - 2) > 0 then WriteLn('c118.6');
  end;
end;
procedure C118P1(N {:Integer});
var V {:Integer};
begin
  if N > 0 then Exit;
  V := 3 * C118F0(N);
  WriteLn('c118.7 ', V);
end;
procedure C118;
var V {:Integer};
begin
  WriteLn('case 118');
  try
    C118P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C118P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C118P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C119F0(N: Integer): Integer; forward;
//fpc: procedure C119P1(N: Integer); forward;
//fpc: procedure C119P2(N: Integer); forward;
function C119F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N < 2 then raise Exception.Create('c119.1');
  C119P2(N - 2);
end;
procedure C119P1(N {:Integer});
var L1 {:Integer};
begin
  WriteLn('c119.2 ', N);
  for L1 := 3 downto 0 do begin
    if L1 = 4 then Exit;
  end;
end;
procedure C119P2(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    try
      try
        if N = 3 then Exit;
        if N < 0 then Exit;
      finally
        WriteLn('c119.3');
        WriteLn('c119.4');
        if N <> 0 then raise Exception.Create('c119.5');
      end;
      WriteLn('c119.6 ', N);
    except
      on E: Exception do begin
        WriteLn('c119.7 ', E.Message);
        C119F0(N - 1);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c119.8 ', E.Message);
    end;
  end;
  WriteLn('c119.9');
end;
procedure C119;
var V {:Integer};
begin
  WriteLn('case 119');
  try
    C119P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C119P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C120F0(N: Integer): Integer; forward;
//fpc: procedure C120P1(N: Integer); forward;
//fpc: procedure C120P2(N: Integer); forward;
function C120F0(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  C120P1(N - 1);
  C120P1(N - 2);
  try
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      WriteLn('c120.1 ', Result);
      if N > 4 then Exit;
    end;
  finally
    WriteLn('c120.2');
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c120.3 ', N);
      end;
      WriteLn('c120.4');
    end;
    WriteLn('c120.5 ', Result);
  end;
end;
procedure C120P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N = 1 then raise Exception.Create('c120.6');
  except
    WriteLn('c120.7');
  end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if N <> 0 then Exit;
    if W1 < 1 then Break;
  end;
  if N <> 0 then raise Exception.Create('c120.8');
end;
procedure C120P2(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c120.9 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if N > 4 then raise Exception.Create('c120.10');
        if N < 2 then Exit;
      except
        on E: Exception do begin
          WriteLn('c120.11 ', E.Message);
          if N > 0 then Exit;
        end;
      end;
      for L3 := 0 to 3 do begin
        if W1 = 0 then Exit;
        if N <> 4 then Continue;
      end;
    finally
      WriteLn('c120.12');
    end;
    if N > 2 then Break;
  until W1 >= 2;
  try
    try
      try
        if N < 3 then raise Exception.Create('c120.13');
      except
        WriteLn('c120.16');
        WriteLn('c120.14');
        if N <> 2 then raise Exception.Create('c120.15');
      end;
      for L3 := 0 to 0 do begin
        if L3 > 2 then Break;
      end;
    except
      on E: Exception do begin
        WriteLn('c120.17 ', E.Message);
      end;
    end;
    for L2 := 1 downto 1 do begin
      if N <> 4 then Exit;
    end;
  finally
    WriteLn('c120.18');
    for L2 := 2 downto 0 do begin
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        C120P1(N - 1);
      end;
    end;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        if W2 > 1 then raise Exception.Create('c120.19');
      except
        on E: Exception do begin
          WriteLn('c120.20 ', E.Message);
          if N <> 2 then Break;
        end;
      end;
    end;
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        Exit;
        if N = 3 then Exit;
      except
        WriteLn('c120.21');
      end;
      if N <> 4 then raise Exception.Create('c120.22');
    until W2 >= 0;
    if N <> 0 then Exit;
  except
    on E: Exception do begin
      WriteLn('c120.23 ', E.Message);
    end;
  end;
end;
procedure C120;
var V {:Integer};
begin
  WriteLn('case 120');
  try
    V := C120F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C120P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C120F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C121P0(N: Integer); forward;
//fpc: procedure C121P1(N: Integer); forward;
//fpc: function C121F2(N: Integer): Integer; forward;
procedure C121P0(N {:Integer});
var W1 {:Integer};
begin
  if N < 4 then raise Exception.Create('c121.1');
  WriteLn('c121.2');
  W1 := 0;
  repeat
    W1 := W1 + 1;
    C121P1(N - 1);
  until W1 >= 1;
end;
procedure C121P1(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  C121P0(N - 1);
  for L1 := 1 to 0 do begin
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N > 3 then raise Exception.Create('c121.3');
      end;
    except
      on E: Exception do begin
        WriteLn('c121.4 ', E.Message);
      end;
    end;
  end;
  if N <> 0 then Exit;
end;
function C121F2(N {:Integer}) {:Integer};
begin
  Result := 5;
  Result := Result + 8;
  if Result = 2 then raise Exception.Create('c121.5');
end;
procedure C121;
var V {:Integer};
begin
  WriteLn('case 121');
  try
    C121P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C121F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C121F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C122F0(N: Integer): Integer; forward;
//fpc: procedure C122P1(N: Integer); forward;
//fpc: procedure C122P2(N: Integer); forward;
function C122F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  try
    C122P1(N - 2);
    Result := Result + 2;
  finally
    WriteLn('c122.1');
  end;
  Result := Result + 7;
end;
procedure C122P1(N {:Integer});
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c122.2 base'); Exit; end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 > 3 then Break;
    until W2 >= 3;
    try
      C122P1(N - 1);
    except
      on E: Exception do begin
        WriteLn('c122.4 ', E.Message);
        WriteLn('c122.3 ', N);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c122.6 ', E.Message);
      if N < 0 then raise Exception.Create('c122.5');
    end;
  end;
  if N = 2 then raise Exception.Create('c122.7');
  for L1 := 1 to 3 do begin
    V := 2 * C122F0(N - 1);
    WriteLn('c122.8 ', V);
  end;
end;
procedure C122P2(N {:Integer});
var W3 {:Integer};
begin
  try
    WriteLn('c122.9 ', N);
  except
    on E: Exception do begin
      WriteLn('c122.18 ', E.Message);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          WriteLn('c122.10 ', N);
        until W3 >= 3;
        try
          C122F0(N);
        except
          on E: Exception do begin
            WriteLn('c122.12 ', E.Message);
            if N = 2 then raise;
            WriteLn('c122.11');
          end;
        end;
      finally
        WriteLn('c122.13');
        try
          WriteLn('c122.14');
          if N < 3 then raise Exception.Create('c122.15');
        finally
          WriteLn('c122.16');
        end;
        if N > 1 then raise Exception.Create('c122.17');
      end;
    end;
  end;
  WriteLn('c122.19 ', N);
  try
    try
      if N <> 3 then Exit;
    finally
      WriteLn('c122.20');
    end;
  finally
    WriteLn('c122.21');
    try
      if N > 2 then raise Exception.Create('c122.22');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 > 0 then Break;
        if C122F0(N - 1) > 4 then WriteLn('c122.23');
      until W3 >= 3;
    except
      WriteLn('c122.24');
    end;
  end;
end;
procedure C122;
var V {:Integer};
begin
  WriteLn('case 122');
  try
    V := C122F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C123F0(N: Integer): Integer; forward;
//fpc: function C123F1(N: Integer): Integer; forward;
//fpc: function C123F2(N: Integer): Integer; forward;
function C123F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if N <> 3 then raise Exception.Create('c123.1');
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    for L2 := 0 to 3 do begin
      C123F0(N - 1);
    end;
  end;
end;
function C123F1(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  Result := Result + 6;
  if N > 3 then raise Exception.Create('c123.2');
end;
function C123F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  try
    Result := Result + 6;
  except
    on E: Exception do begin
      WriteLn('c123.5 ', E.Message);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          if C123F1(N) > 3 then WriteLn('c123.3');
          Exit;
        end;
        WriteLn('c123.4');
      end;
      C123F0(N - 1);
    end;
  end;
  for L1 := 1 to 3 do begin
    try
      if N < 1 then begin Result := 68; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c123.9 ', E.Message);
        try
          WriteLn('c123.6 ', Result);
        except
          WriteLn('c123.7');
        end;
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          WriteLn('c123.8 ', Result);
          if Result <> 4 then begin Result := 30; Exit; end;
        end;
      end;
    end;
    if N > 4 then Break;
  end;
  WriteLn('c123.10');
end;
procedure C123;
var V {:Integer};
begin
  WriteLn('case 123');
  try
    V := C123F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C123F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C123F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C124F0(N: Integer): Integer; forward;
//fpc: procedure C124P1(N: Integer); forward;
function C124F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if Result <> 1 then Continue;
      except
        on E: Exception do begin
          WriteLn('c124.1 ', E.Message);
        end;
      end;
      try
        if Result <> 0 then Exit;
      except
        on E: Exception do begin
          WriteLn('c124.3 ', E.Message);
          WriteLn('c124.2 ', Result);
        end;
      end;
    until W2 >= 0;
  except
    on E: Exception do begin
      WriteLn('c124.4 ', E.Message);
    end;
  end;
  try
    if Result <> 2 then begin Result := 24; Exit; end;
    Exit;
  except
    on E: Exception do begin
      WriteLn('c124.5 ', E.Message);
      Result := Result + C124F0(N - 1);
      Result := Result + 6;
    end;
  end;
  try
    if N = 2 then raise Exception.Create('c124.6');
  finally
    WriteLn('c124.7');
    for L2 := 0 to 2 do begin
      try
        Result := Result + 1;
      except
        on E: Exception do begin
          WriteLn('c124.9 ', E.Message);
          if N <> 0 then raise Exception.Create('c124.8');
        end;
      end;
      try
        WriteLn('c124.10 ', Result);
      except
        on E: Exception do begin
          WriteLn('c124.11 ', E.Message);
          C124F0(N - 1);
          if Result < 1 then raise;
        end;
      end;
    end;
    if N < 4 then raise Exception.Create('c124.12');
  end;
end;
procedure C124P1(N {:Integer});
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N < 2 then Exit;
    V := C124F0(N) + 1;
    WriteLn('c124.13 ', V);
  except
    on E: Exception do begin
      WriteLn('c124.14 ', E.Message);
    end;
  end;
  try
    try
      if N < 2 then Exit;
      V := 2 * C124F0(N);
      WriteLn('c124.15 ', V);
    finally
      WriteLn('c124.16');
      try
        WriteLn('c124.17');
        WriteLn('c124.18 ', N);
      except
        WriteLn('c124.19');
      end;
      try
        WriteLn('c124.20');
      except
        on E: Exception do begin
          WriteLn('c124.23 ', E.Message);
          WriteLn('c124.21 ', N);
          if N > 4 then raise Exception.Create('c124.22');
        end;
      end;
    end;
  except
    WriteLn('c124.25');
    if N = 1 then raise;
    if N > 3 then raise Exception.Create('c124.24');
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    WriteLn('c124.26 ', N);
    try
      if N = 0 then Break;
      Exit;
    except
      on E: Exception do begin
        WriteLn('c124.32 ', E.Message);
        if N > 4 then Exit;
        try
          WriteLn('c124.27 ', W1);
          WriteLn('c124.28 ', N);
        except
          WriteLn('c124.31');
          WriteLn('c124.29 ', W1);
          if N > 3 then raise Exception.Create('c124.30');
        end;
      end;
    end;
  end;
end;
procedure C124;
var V {:Integer};
begin
  WriteLn('case 124');
  try
    C124P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C124F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C124F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C125F0(N: Integer): Integer; forward;
//fpc: procedure C125P1(N: Integer); forward;
function C125F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  Result := Result + 5;
  try
    if C125F0(N - 1) > 3 then WriteLn('c125.1');
  except
    on E: Exception do begin
      WriteLn('c125.2 ', E.Message);
      C125F0(N - 2);
      Result := Result + 1;
    end;
  end;
end;
procedure C125P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  try
    for L2 := 1 to 3 do begin
      V := C125F0(N - 1) + 1;
      WriteLn('c125.3 ', V);
    end;
  finally
    WriteLn('c125.4');
    V := 1 * C125F0(N - 1);
    WriteLn('c125.5 ', V);
    try
      for L3 := 0 to 3 do begin
        WriteLn('c125.6');
        WriteLn('c125.7');
      end;
    finally
      WriteLn('c125.8');
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c125.9 ', W3);
        WriteLn('c125.10 ', W3);
      end;
    end;
  end;
  Exit;
  WriteLn('c125.11 ', N);
end;
procedure C125;
var V {:Integer};
begin
  WriteLn('case 125');
  try
    V := C125F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C125P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C126F0(N: Integer): Integer; forward;
//fpc: procedure C126P1(N: Integer); forward;
//fpc: procedure C126P2(N: Integer); forward;
function C126F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  for L1 := 1 to 2 do begin
    Result := Result + 1;
  end;
  Result := Result + C126F0(N - 1);
  try
    try
      if N = 3 then raise Exception.Create('c126.1');
    finally
      WriteLn('c126.2');
    end;
    Result := Result + 3;
  except
    on E: Exception do begin
      WriteLn('c126.3 ', E.Message);
    end;
  end;
end;
procedure C126P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c126.4 base'); Exit; end;
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if C126F0(N - 1) > 3 then WriteLn('c126.5');
        C126P2(N - 2);
      until W3 >= 2;
    finally
      WriteLn('c126.6');
      WriteLn('c126.7');
    end;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      WriteLn('c126.8');
    end;
  finally
    WriteLn('c126.9');
    for L2 := 0 to 1 do begin
      if N <> 0 then Break;
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        WriteLn('c126.10 ', W3);
        if W3 < 1 then Break;
      end;
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 <> 1 then Continue;
  until W1 >= 1;
  WriteLn('c126.11');
end;
procedure C126P2(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    try
      C126P2(N - 1);
      C126P2(N - 1);
    except
      on E: Exception do begin
        WriteLn('c126.18 ', E.Message);
        WriteLn('c126.12 ', N);
        try
          WriteLn('c126.13 ', N);
          WriteLn('c126.14 ', N);
        finally
          WriteLn('c126.15');
          if N > 4 then raise Exception.Create('c126.16');
          WriteLn('c126.17 ', N);
        end;
      end;
    end;
  except
    WriteLn('c126.19');
  end;
  if N <> 4 then Exit;
end;
procedure C126;
var V {:Integer};
begin
  WriteLn('case 126');
  try
    C126P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C126F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C126P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C127F0(N: Integer): Integer; forward;
//fpc: procedure C127P1(N: Integer); forward;
function C127F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if N > 3 then Exit;
  C127P1(N - 1);
  if N <> 1 then begin Result := 12; Exit; end;
end;
procedure C127P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c127.1 base'); Exit; end;
  if N < 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N > 0 then Break;
    if N = 0 then Exit;
  until W1 >= 0;
  for L1 := 0 downto 0 do begin
    if N = 3 then raise Exception.Create('c127.2');
    if L1 <> 4 then Exit;
  end;
end;
procedure C127;
var V {:Integer};
begin
  WriteLn('case 127');
  try
    C127P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C127P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C127F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C128P0(N: Integer); forward;
//fpc: function C128F1(N: Integer): Integer; forward;
procedure C128P0(N {:Integer});
var W1 {:Integer};
begin
  if N > 2 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    WriteLn('c128.1 ', N);
    if W1 > 1 then raise Exception.Create('c128.2');
  end;
end;
function C128F1(N {:Integer}) {:Integer};
begin
  Result := 4;
  Result := Result + 5;
  Result := Result + 2;
  try
    if N > 3 then Exit;
  finally
    WriteLn('c128.3');
  end;
end;
procedure C128;
var V {:Integer};
begin
  WriteLn('case 128');
  try
    C128P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C128P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C128P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C129F0(N: Integer): Integer; forward;
function C129F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        if W1 <> 4 then Exit;
      finally
        WriteLn('c129.1');
        Result := Result + 9;
        WriteLn('c129.2 ', Result);
      end;
      try
        if W1 < 2 then Break;
        WriteLn('c129.3');
      except
        on E: Exception do begin
          WriteLn('c129.4 ', E.Message);
          if N > 0 then Break;
          if W1 = 2 then Break;
        end;
      end;
    end;
  end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    for L2 := 1 to 0 do begin
      WriteLn('c129.5 ', W1);
      try
        WriteLn('c129.6 ', L2);
        Result := Result + 3;
      finally
        WriteLn('c129.7');
        WriteLn('c129.8');
        WriteLn('c129.9 ', Result);
      end;
    end;
    WriteLn('c129.10 ', Result);
  end;
end;
procedure C129;
var V {:Integer};
begin
  WriteLn('case 129');
  try
    V := C129F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C130P0(N: Integer); forward;
//fpc: procedure C130P1(N: Integer); forward;
//fpc: procedure C130P2(N: Integer); forward;
procedure C130P0(N {:Integer});
begin
  C130P2(N - 1);
  try
    try
      C130P2(N - 1);
      Exit;
    finally
      WriteLn('c130.1');
    end;
    try
      try
        WriteLn('c130.2');
      finally
        WriteLn('c130.3');
      end;
      try
        WriteLn('c130.4');
        WriteLn('c130.5 ', N);
      except
        on E: Exception do begin
          WriteLn('c130.7 ', E.Message);
          if N < 3 then raise;
          if N = 1 then raise Exception.Create('c130.6');
        end;
      end;
    finally
      WriteLn('c130.8');
      if N <> 1 then raise Exception.Create('c130.9');
    end;
  except
    on E: Exception do begin
      WriteLn('c130.10 ', E.Message);
    end;
  end;
end;
procedure C130P1(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C130P2(N - 1);
  except
    on E: Exception do begin
      WriteLn('c130.11 ', E.Message);
      if N <> 0 then Exit;
    end;
  end;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        if W2 <> 1 then Exit;
        if W2 = 2 then Break;
      finally
        WriteLn('c130.12');
        WriteLn('c130.13 ', N);
        WriteLn('c130.14 ', N);
      end;
      if W2 = 2 then raise Exception.Create('c130.15');
    end;
  except
    WriteLn('c130.18');
    try
      WriteLn('c130.16');
    except
      on E: Exception do begin
        WriteLn('c130.17 ', E.Message);
      end;
    end;
    C130P1(N - 1);
  end;
end;
procedure C130P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c130.19 base'); Exit; end;
  try
    try
      C130P1(N);
    except
      on E: Exception do begin
        WriteLn('c130.22 ', E.Message);
        try
          C130P1(N);
          if N < 0 then Exit;
        finally
          WriteLn('c130.20');
          WriteLn('c130.21');
        end;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c130.23 ', E.Message);
    end;
  end;
  WriteLn('c130.24 ', N);
  try
    WriteLn('c130.25 ', N);
  finally
    WriteLn('c130.26');
  end;
end;
procedure C130;
var V {:Integer};
begin
  WriteLn('case 130');
  try
    C130P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C130P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C130P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C131F0(N: Integer): Integer; forward;
function C131F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  V := C131F0(N - 1) + 1;
  WriteLn('c131.1 ', V);
  if Result > 3 then Exit;
  V := C131F0(N - 2) + 1;
  WriteLn('c131.2 ', V);
end;
procedure C131;
var V {:Integer};
begin
  WriteLn('case 131');
  try
    V := C131F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C131F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C132F0(N: Integer): Integer; forward;
//fpc: function C132F1(N: Integer): Integer; forward;
//fpc: procedure C132P2(N: Integer); forward;
function C132F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if N = 2 then begin Result := 54; Exit; end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      Result := Result + 7;
      try
        WriteLn('c132.1 ', N);
        Result := Result + 3;
      except
        on E: Exception do begin
          WriteLn('c132.2 ', E.Message);
          if Result < 2 then Break;
          if Result < 1 then Exit;
        end;
      end;
    end;
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if W1 = 1 then Break;
    except
      on E: Exception do begin
        WriteLn('c132.3 ', E.Message);
      end;
    end;
  end;
end;
function C132F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      if Result > 3 then raise Exception.Create('c132.4');
      if N = 2 then begin Result := 67; Exit; end;
    finally
      WriteLn('c132.5');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 3;
      until W3 >= 3;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 > 0 then Break;
        if W3 = 1 then Break;
      end;
    end;
  finally
    WriteLn('c132.6');
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    WriteLn('c132.7');
  end;
end;
procedure C132P2(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 1 to 3 do begin
    WriteLn('c132.8');
  end;
  try
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if N <> 2 then Continue;
        if C132F0(N - 1) > 3 then WriteLn('c132.9');
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N < 2 then Exit;
        WriteLn('c132.10 ', N);
      until W3 >= 1;
    except
      on E: Exception do begin
        WriteLn('c132.11 ', E.Message);
      end;
    end;
    for L2 := 0 to 1 do begin
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 = 3 then Break;
        C132P2(N - 1);
      until W3 >= 0;
    end;
  finally
    WriteLn('c132.12');
    WriteLn('c132.13 ', N);
    for L2 := 0 to 0 do begin
      WriteLn('c132.14');
    end;
  end;
end;
procedure C132;
var V {:Integer};
begin
  WriteLn('case 132');
  try
    C132P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C132F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C133P0(N: Integer); forward;
//fpc: function C133F1(N: Integer): Integer; forward;
//fpc: procedure C133P2(N: Integer); forward;
procedure C133P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c133.1 base'); Exit; end;
  C133P2(N - 2);
  if N <> 0 then Exit;
end;
function C133F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if Result > 1 then begin Result := 13; Exit; end;
    except
      on E: Exception do begin
        WriteLn('c133.2 ', E.Message);
      end;
    end;
  until W1 >= 2;
  try
    if N > 2 then Exit;
  finally
    WriteLn('c133.3');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        Result := Result + 3;
      finally
        WriteLn('c133.4');
        C133P2(N - 2);
        Result := Result + 8;
      end;
      for L3 := 1 to 1 do begin
        if N < 3 then Break;
        if W2 = 3 then Break;
      end;
    until W2 >= 3;
    WriteLn('c133.5');
  end;
  try
    try
      try
        if Result > 4 then raise Exception.Create('c133.6');
      except
        WriteLn('c133.8');
        if N < 1 then raise Exception.Create('c133.7');
        C133P0(N - 1);
      end;
    except
      on E: Exception do begin
        WriteLn('c133.11 ', E.Message);
        WriteLn('c133.9');
        try
          if N = 3 then Exit;
        except
          WriteLn('c133.10');
        end;
      end;
    end;
    try
      WriteLn('c133.12');
      WriteLn('c133.13');
    finally
      WriteLn('c133.14');
      Result := Result + 3;
      try
        if N > 0 then raise Exception.Create('c133.15');
        WriteLn('c133.16 ', Result);
      finally
        WriteLn('c133.17');
        WriteLn('c133.18 ', N);
        WriteLn('c133.19');
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c133.21 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        Exit;
        if W2 > 1 then begin Result := 78; Exit; end;
      until W2 >= 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          WriteLn('c133.20 ', W2);
        until W3 >= 3;
      until W2 >= 0;
    end;
  end;
end;
procedure C133P2(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c133.22 base'); Exit; end;
  if N <> 1 then raise Exception.Create('c133.23');
  WriteLn('c133.24 ', N);
end;
procedure C133;
var V {:Integer};
begin
  WriteLn('case 133');
  try
    C133P2(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C134P0(N: Integer); forward;
//fpc: procedure C134P1(N: Integer); forward;
procedure C134P0(N {:Integer});
var L3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N <> 4 then raise Exception.Create('c134.1');
    C134P0(N - 1);
  except
    WriteLn('c134.2');
  end;
  try
    WriteLn('c134.3 ', N);
    C134P0(N - 1);
  except
    on E: Exception do begin
      WriteLn('c134.6 ', E.Message);
      if N = 2 then raise Exception.Create('c134.4');
      if N = 0 then raise Exception.Create('c134.5');
    end;
  end;
  try
    try
      try
        if N > 4 then raise Exception.Create('c134.7');
        if N <> 0 then Exit;
      except
        on E: Exception do begin
          WriteLn('c134.8 ', E.Message);
          if N < 3 then Exit;
          if N <> 2 then raise;
        end;
      end;
      for L3 := 0 to 0 do begin
        WriteLn('c134.9 ', N);
        if L3 = 4 then raise Exception.Create('c134.10');
      end;
    finally
      WriteLn('c134.11');
      try
        if N = 4 then raise Exception.Create('c134.12');
      finally
        WriteLn('c134.13');
        WriteLn('c134.14 ', N);
        WriteLn('c134.15');
      end;
      try
        if N > 4 then raise Exception.Create('c134.16');
        WriteLn('c134.17');
      finally
        WriteLn('c134.18');
        WriteLn('c134.19');
        WriteLn('c134.20');
      end;
    end;
  finally
    WriteLn('c134.21');
  end;
end;
procedure C134P1(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    try
      try
        WriteLn('c134.22 ', N);
      finally
        WriteLn('c134.23');
        C134P0(N - 1);
        C134P0(N);
      end;
      WriteLn('c134.24');
    finally
      WriteLn('c134.25');
      WriteLn('c134.26');
    end;
  except
    on E: Exception do begin
      WriteLn('c134.35 ', E.Message);
      try
        WriteLn('c134.27 ', N);
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          WriteLn('c134.28');
        end;
      except
        WriteLn('c134.30');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if W3 > 1 then Exit;
          WriteLn('c134.29');
        until W3 >= 0;
      end;
      try
        if N = 1 then Exit;
      except
        on E: Exception do begin
          WriteLn('c134.34 ', E.Message);
          try
            if N > 1 then Exit;
          except
            on E: Exception do begin
              WriteLn('c134.32 ', E.Message);
              if N < 3 then raise Exception.Create('c134.31');
            end;
          end;
          for L3 := 0 to 2 do begin
            if L3 > 1 then Exit;
            WriteLn('c134.33');
          end;
        end;
      end;
    end;
  end;
  try
    if N = 1 then Exit;
  except
    on E: Exception do begin
      WriteLn('c134.42 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N <> 0 then Continue;
          if W3 <> 1 then Exit;
        until W3 >= 3;
        try
          WriteLn('c134.36 ', W2);
          WriteLn('c134.37 ', W2);
        finally
          WriteLn('c134.38');
        end;
      until W2 >= 1;
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          WriteLn('c134.39 ', N);
        finally
          WriteLn('c134.40');
          WriteLn('c134.41');
        end;
      end;
    end;
  end;
  if N > 2 then Exit;
end;
procedure C134;
var V {:Integer};
begin
  WriteLn('case 134');
  try
    C134P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C135P0(N: Integer); forward;
procedure C135P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c135.1 base'); Exit; end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      C135P0(N - 2);
    finally
      WriteLn('c135.2');
      try
        C135P0(N - 1);
      except
        WriteLn('c135.3');
      end;
      try
        if W1 > 0 then raise Exception.Create('c135.4');
      finally
        WriteLn('c135.5');
        WriteLn('c135.6');
      end;
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if N <> 1 then Continue;
        if W2 = 3 then Exit;
      except
        on E: Exception do begin
          WriteLn('c135.8 ', E.Message);
          WriteLn('c135.7 ', W1);
        end;
      end;
      WriteLn('c135.9 ', W2);
    until W2 >= 2;
  end;
  try
    if N < 4 then Exit;
  except
    on E: Exception do begin
      WriteLn('c135.10 ', E.Message);
    end;
  end;
  if N <> 4 then Exit;
end;
procedure C135;
var V {:Integer};
begin
  WriteLn('case 135');
  try
    C135P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C135P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C135P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C136P0(N: Integer); forward;
//fpc: function C136F1(N: Integer): Integer; forward;
//fpc: function C136F2(N: Integer): Integer; forward;
procedure C136P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    if N < 4 then Continue;
  end;
  WriteLn('c136.1');
  if N < 1 then Exit;
end;
function C136F1(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  Exit;
  WriteLn('c136.2');
  try
    try
      if N <> 0 then raise Exception.Create('c136.3');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 <> 1 then raise Exception.Create('c136.4');
      until W3 >= 0;
    except
      on E: Exception do begin
        WriteLn('c136.8 ', E.Message);
        try
          WriteLn('c136.5 ', Result);
        finally
          WriteLn('c136.6');
          WriteLn('c136.7');
        end;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c136.9 ', E.Message);
    end;
  end;
end;
function C136F2(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if Result < 3 then Exit;
  WriteLn('c136.10');
end;
procedure C136;
var V {:Integer};
begin
  WriteLn('case 136');
  try
    V := C136F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C137P0(N: Integer); forward;
//fpc: procedure C137P1(N: Integer); forward;
procedure C137P0(N {:Integer});
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C137P0(N - 1);
  except
    on E: Exception do begin
      WriteLn('c137.3 ', E.Message);
      if N = 3 then Exit;
      try
        try
          if N = 3 then Exit;
        except
          on E: Exception do begin
            WriteLn('c137.1 ', E.Message);
          end;
        end;
        C137P1(N - 2);
      finally
        WriteLn('c137.2');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if W3 <> 2 then Break;
        until W3 >= 3;
      end;
    end;
  end;
  WriteLn('c137.4');
end;
procedure C137P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c137.5 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    C137P0(N - 1);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C137P0(N);
      finally
        WriteLn('c137.6');
        WriteLn('c137.7 ', N);
        WriteLn('c137.8');
      end;
      if N < 4 then raise Exception.Create('c137.9');
    until W2 >= 1;
  until W1 >= 0;
  if N <> 1 then raise Exception.Create('c137.10');
  try
    try
      try
        WriteLn('c137.11');
        if N < 3 then Exit;
      except
        WriteLn('c137.12');
        if N = 1 then raise;
      end;
    finally
      WriteLn('c137.13');
    end;
  except
    on E: Exception do begin
      WriteLn('c137.14 ', E.Message);
    end;
  end;
end;
procedure C137;
var V {:Integer};
begin
  WriteLn('case 137');
  try
    C137P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C138P0(N: Integer); forward;
//fpc: procedure C138P1(N: Integer); forward;
procedure C138P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c138.1 base'); Exit; end;
  for L1 := 0 to 0 do begin
    if L1 < 1 then Exit;
    for L2 := 0 to 3 do begin
      for L3 := 0 to 2 do begin
        if L1 = 2 then Continue;
        if L3 > 1 then raise Exception.Create('c138.2');
      end;
    end;
  end;
  Exit;
  try
    if N < 1 then Exit;
  except
    on E: Exception do begin
      WriteLn('c138.9 ', E.Message);
      WriteLn('c138.3');
      try
        try
          if N > 1 then raise Exception.Create('c138.4');
          if N < 0 then Exit;
        finally
          WriteLn('c138.5');
        end;
        C138P1(N - 2);
      except
        on E: Exception do begin
          WriteLn('c138.8 ', E.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if N <> 4 then raise Exception.Create('c138.6');
            if N <> 1 then Continue;
          until W3 >= 0;
          W3 := 0;
          while W3 < 1 do begin
            W3 := W3 + 1;
            C138P0(N - 2);
            WriteLn('c138.7 ', N);
          end;
        end;
      end;
    end;
  end;
end;
procedure C138P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    C138P0(N);
  finally
    WriteLn('c138.10');
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      try
        if W2 > 2 then raise Exception.Create('c138.11');
      finally
        WriteLn('c138.12');
        C138P1(N - 2);
        WriteLn('c138.13 ', W2);
      end;
      WriteLn('c138.14');
    end;
    WriteLn('c138.15 ', N);
  end;
  try
    try
      Exit;
      try
        if N > 0 then raise Exception.Create('c138.16');
      finally
        WriteLn('c138.17');
        WriteLn('c138.18');
      end;
    finally
      WriteLn('c138.19');
    end;
    WriteLn('c138.20');
  finally
    WriteLn('c138.21');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 < 2 then raise Exception.Create('c138.22');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c138.23 ', N);
      until W3 >= 0;
    until W2 >= 3;
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if N = 4 then Exit;
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      WriteLn('c138.24 ', N);
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Exit;
      until W3 >= 1;
    end;
  end;
end;
procedure C138;
var V {:Integer};
begin
  WriteLn('case 138');
  try
    C138P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C138P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C139P0(N: Integer); forward;
//fpc: procedure C139P1(N: Integer); forward;
//fpc: procedure C139P2(N: Integer); forward;
procedure C139P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c139.1 base'); Exit; end;
  WriteLn('c139.2');
  C139P2(N - 2);
  C139P1(N - 2);
end;
procedure C139P1(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    try
      if N > 2 then Exit;
      if N < 0 then Exit;
    except
      WriteLn('c139.3');
      if N < 4 then Exit;
    end;
    WriteLn('c139.4 ', N);
  except
    WriteLn('c139.8');
    if N <> 1 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N <> 4 then raise Exception.Create('c139.5');
        WriteLn('c139.6 ', W3);
      until W3 >= 3;
      try
        if N < 4 then Exit;
        C139P2(N - 2);
      except
        on E: Exception do begin
          WriteLn('c139.7 ', E.Message);
        end;
      end;
    until W2 >= 0;
  end;
  WriteLn('c139.9');
  for L1 := 1 to 1 do begin
    for L2 := 3 downto 1 do begin
      try
        if N > 4 then raise Exception.Create('c139.10');
        C139P1(N - 1);
      finally
        WriteLn('c139.11');
        WriteLn('c139.12 ', L1);
      end;
      try
        WriteLn('c139.13');
        WriteLn('c139.14');
      except
        WriteLn('c139.16');
        WriteLn('c139.15');
      end;
    end;
  end;
end;
procedure C139P2(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c139.17 base'); Exit; end;
  for L1 := 3 downto 0 do begin
    for L2 := 2 downto 1 do begin
      WriteLn('c139.18');
      if L2 < 0 then Exit;
    end;
  end;
  if N < 0 then Exit;
end;
procedure C139;
var V {:Integer};
begin
  WriteLn('case 139');
  try
    C139P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C140F0(N: Integer): Integer; forward;
function C140F0(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    WriteLn('c140.1');
  finally
    WriteLn('c140.2');
    try
      try
        Result := Result + 3;
        if C140F0(N - 1) > 0 then WriteLn('c140.3');
      except
        on E: Exception do begin
          WriteLn('c140.5 ', E.Message);
          Result := Result + 4;
          if C140F0(N - 2) > 1 then WriteLn('c140.4');
        end;
      end;
      try
        Result := Result + 2;
      finally
        WriteLn('c140.6');
        WriteLn('c140.7 ', N);
      end;
    finally
      WriteLn('c140.8');
      try
        WriteLn('c140.9');
        Result := Result + 7;
      except
        on E: Exception do begin
          WriteLn('c140.10 ', E.Message);
        end;
      end;
      if N < 3 then raise Exception.Create('c140.11');
    end;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N <> 4 then Break;
        if N = 0 then Continue;
      until W3 >= 1;
      if N < 2 then Break;
    end;
  end;
  WriteLn('c140.12 ', N);
end;
procedure C140;
var V {:Integer};
begin
  WriteLn('case 140');
  try
    V := C140F0(3);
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
end;
//fpc: procedure C141P0(N: Integer); forward;
//fpc: procedure C141P1(N: Integer); forward;
procedure C141P0(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 to 3 do begin
    try
      try
        if N < 3 then Continue;
      except
        WriteLn('c141.1');
        if N <> 1 then raise;
      end;
      if L1 <> 2 then Break;
    except
      WriteLn('c141.3');
      try
        if N <> 4 then Break;
      except
        WriteLn('c141.2');
        if L1 <> 4 then Continue;
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 < 3 then Break;
      until W3 >= 0;
    end;
    if L1 > 3 then Continue;
  end;
  C141P0(N - 2);
  if N < 3 then raise Exception.Create('c141.4');
end;
procedure C141P1(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  try
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 < 1 then Continue;
        if W3 <> 1 then Break;
      until W3 >= 1;
    finally
      WriteLn('c141.5');
      C141P0(N - 1);
      if N <> 3 then raise Exception.Create('c141.6');
    end;
  finally
    WriteLn('c141.7');
  end;
  if N < 4 then raise Exception.Create('c141.8');
  for L1 := 1 downto 0 do begin
    if L1 = 1 then Exit;
  end;
end;
procedure C141;
var V {:Integer};
begin
  WriteLn('case 141');
  try
    C141P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C141P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C142P0(N: Integer); forward;
//fpc: procedure C142P1(N: Integer); forward;
//fpc: procedure C142P2(N: Integer); forward;
procedure C142P0(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  repeat
    W1 := W1 + 1;
    for L2 := 1 to 2 do begin
      if L2 = 2 then Break;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c142.1 ', W3);
        Exit;
      until W3 >= 1;
    end;
  until W1 >= 3;
  try
    try
      try
        if N > 0 then raise Exception.Create('c142.2');
      finally
        WriteLn('c142.3');
        if N = 3 then raise Exception.Create('c142.4');
        C142P2(N - 1);
      end;
      try
        if N <> 4 then raise Exception.Create('c142.5');
      except
        WriteLn('c142.6');
      end;
    finally
      WriteLn('c142.7');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if W3 = 3 then raise Exception.Create('c142.8');
      until W3 >= 2;
    end;
  finally
    WriteLn('c142.9');
    try
      for L3 := 1 to 3 do begin
        if L3 > 1 then Continue;
        C142P2(N - 1);
      end;
      WriteLn('c142.10');
    except
      on E: Exception do begin
        WriteLn('c142.11 ', E.Message);
      end;
    end;
  end;
end;
procedure C142P1(N {:Integer});
var W3 {:Integer};
begin
  try
    if N > 2 then raise Exception.Create('c142.12');
    try
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        C142P0(N - 1);
      end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 > 3 then Exit;
      end;
    finally
      WriteLn('c142.13');
    end;
  finally
    WriteLn('c142.14');
  end;
  C142P0(N);
  if N <> 1 then Exit;
end;
procedure C142P2(N {:Integer});
begin
  if N <= 0 then Exit;
  C142P2(N - 2);
  if N = 0 then raise Exception.Create('c142.15');
  try
    if N = 0 then Exit;
  except
    WriteLn('c142.16');
    C142P0(N);
    if N < 1 then Exit;
  end;
end;
procedure C142;
var V {:Integer};
begin
  WriteLn('case 142');
  try
    C142P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C142P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C142P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C143F0(N: Integer): Integer; forward;
function C143F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    WriteLn('c143.1 ', Result);
  except
    on E: Exception do begin
      WriteLn('c143.3 ', E.Message);
      try
        Result := Result + C143F0(N - 2);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          C143F0(N - 1);
          if N < 4 then Continue;
        until W3 >= 0;
      finally
        WriteLn('c143.2');
        Result := Result + 8;
      end;
      if N > 0 then Exit;
    end;
  end;
  WriteLn('c143.4 ', N);
end;
procedure C143;
var V {:Integer};
begin
  WriteLn('case 143');
  try
    V := C143F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C144P0(N: Integer); forward;
procedure C144P0(N {:Integer});
var L2 {:Integer};
begin
  if N <= 0 then Exit;
  C144P0(N - 1);
  C144P0(N - 1);
  try
    for L2 := 1 to 0 do begin
      if N < 1 then raise Exception.Create('c144.1');
    end;
    WriteLn('c144.2');
  except
    on E: Exception do begin
      WriteLn('c144.3 ', E.Message);
    end;
  end;
end;
procedure C144;
var V {:Integer};
begin
  WriteLn('case 144');
  try
    C144P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C145P0(N: Integer); forward;
procedure C145P0(N {:Integer});
var W1 {:Integer};
begin
  try
    try
      try
        if N > 1 then raise Exception.Create('c145.1');
      finally
        WriteLn('c145.2');
        if N < 0 then raise Exception.Create('c145.3');
      end;
    except
      on E: Exception do begin
        WriteLn('c145.8 ', E.Message);
        try
          WriteLn('c145.4 ', N);
          if N <> 4 then Exit;
        finally
          WriteLn('c145.5');
          WriteLn('c145.6');
        end;
        WriteLn('c145.7');
      end;
    end;
    WriteLn('c145.9');
  finally
    WriteLn('c145.10');
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N <> 1 then Continue;
  until W1 >= 3;
  WriteLn('c145.11 ', N);
end;
procedure C145;
var V {:Integer};
begin
  WriteLn('case 145');
  try
    C145P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C146F0(N: Integer): Integer; forward;
function C146F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if Result <> 2 then begin Result := 41; Exit; end;
  try
    try
      try
        Exit;
        if N <> 3 then begin Result := 75; Exit; end;
      except
        on E: Exception do begin
          WriteLn('c146.2 ', E.Message);
          Result := Result + 9;
          WriteLn('c146.1 ', N);
        end;
      end;
      WriteLn('c146.3 ', N);
    except
      WriteLn('c146.4');
    end;
  finally
    WriteLn('c146.5');
    WriteLn('c146.6');
    Result := Result + 2;
  end;
end;
procedure C146;
var V {:Integer};
begin
  WriteLn('case 146');
  try
    V := C146F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C146F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C147P0(N: Integer); forward;
//fpc: procedure C147P1(N: Integer); forward;
//fpc: procedure C147P2(N: Integer); forward;
procedure C147P0(N {:Integer});
var W3 {:Integer};
begin
  try
    try
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if N <> 4 then Exit;
        if W3 <> 3 then Exit;
      end;
      try
        if N = 4 then raise Exception.Create('c147.1');
        if N <> 3 then Exit;
      finally
        WriteLn('c147.2');
      end;
    except
      on E: Exception do begin
        WriteLn('c147.8 ', E.Message);
        try
          WriteLn('c147.3');
          WriteLn('c147.4 ', N);
        finally
          WriteLn('c147.5');
          WriteLn('c147.6 ', N);
        end;
        WriteLn('c147.7 ', N);
      end;
    end;
  finally
    WriteLn('c147.9');
  end;
  C147P2(N - 2);
end;
procedure C147P1(N {:Integer});
var L2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c147.10 base'); Exit; end;
  try
    if N = 1 then Exit;
  except
    WriteLn('c147.14');
    try
      try
        if N = 3 then Exit;
        WriteLn('c147.11 ', N);
      except
        on E: Exception do begin
          WriteLn('c147.12 ', E.Message);
        end;
      end;
      C147P0(N - 1);
    except
      on E: Exception do begin
        WriteLn('c147.13 ', E.Message);
        C147P0(N);
      end;
    end;
    for L2 := 0 to 3 do begin
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if N < 2 then Break;
      end;
    end;
  end;
  try
    for L2 := 3 downto 1 do begin
      WriteLn('c147.15 ', N);
    end;
  finally
    WriteLn('c147.16');
    WriteLn('c147.17 ', N);
  end;
  try
    WriteLn('c147.18 ', N);
  finally
    WriteLn('c147.19');
  end;
end;
procedure C147P2(N {:Integer});
begin
  if N <= 0 then Exit;
  if N = 0 then Exit;
  if N <> 4 then Exit;
end;
procedure C147;
var V {:Integer};
begin
  WriteLn('case 147');
  try
    C147P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C148F0(N: Integer): Integer; forward;
//fpc: function C148F1(N: Integer): Integer; forward;
function C148F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      Result := Result + 4;
    finally
      WriteLn('c148.1');
      WriteLn('c148.2 ', N);
      for L3 := 0 downto 1 do begin
        if N > 3 then raise Exception.Create('c148.3');
      end;
    end;
  end;
  C148F0(N - 2);
  try
    try
      if N <> 0 then Exit;
    finally
      WriteLn('c148.4');
      V := C148F0(N - 2) + 3;
      WriteLn('c148.5 ', V);
      for L3 := 0 to 1 do begin
        WriteLn('c148.6 ', Result);
        WriteLn('c148.7 ', L3);
      end;
    end;
    WriteLn('c148.8');
  except
    WriteLn('c148.9');
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if W2 < 4 then begin Result := 80; Exit; end;
    end;
  end;
end;
function C148F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if Result <> 4 then begin Result := 51; Exit; end;
  if C148F0(N) > 3 then WriteLn('c148.10');
  Exit;
end;
procedure C148;
var V {:Integer};
begin
  WriteLn('case 148');
  try
    V := C148F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C149F0(N: Integer): Integer; forward;
function C149F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    try
      C149F0(N - 1);
      if C149F0(N - 2) > 2 then WriteLn('c149.1');
    finally
      WriteLn('c149.2');
    end;
  except
    on E: Exception do begin
      WriteLn('c149.4 ', E.Message);
      if N < 4 then raise Exception.Create('c149.3');
      if Result <> 2 then begin Result := 94; Exit; end;
    end;
  end;
  try
    WriteLn('c149.5 ', Result);
  except
    on E: Exception do begin
      WriteLn('c149.6 ', E.Message);
    end;
  end;
end;
procedure C149;
var V {:Integer};
begin
  WriteLn('case 149');
  try
    V := C149F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C149F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C150F0(N: Integer): Integer; forward;
function C150F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  V := C150F0(N - 2) + 3;
  WriteLn('c150.1 ', V);
  C150F0(N - 1);
end;
procedure C150;
var V {:Integer};
begin
  WriteLn('case 150');
  try
    V := C150F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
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
