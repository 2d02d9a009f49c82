uses SysUtils;
//fpc: procedure C151P0(N: Integer); forward;
//fpc: procedure C151P1(N: Integer); forward;
procedure C151P0(N {:Integer});
begin
  if N > 0 then raise Exception.Create('c151.1');
  try
    if N <> 0 then Exit;
  except
    on E: Exception do begin
      WriteLn('c151.2 ', E.Message);
    end;
  end;
end;
procedure C151P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    for L2 := 0 to 3 do begin
      try
        WriteLn('c151.3');
      finally
        WriteLn('c151.4');
        WriteLn('c151.5 ', L2);
        WriteLn('c151.6 ', L2);
      end;
      try
        if N > 3 then Exit;
        C151P0(N - 1);
      finally
        WriteLn('c151.7');
        if L2 = 1 then raise Exception.Create('c151.8');
        C151P0(N - 1);
      end;
    end;
  end;
  try
    Exit;
  except
    WriteLn('c151.10');
    for L2 := 0 downto 0 do begin
      WriteLn('c151.9 ', N);
    end;
    if N > 2 then Exit;
  end;
  if N <> 3 then Exit;
end;
procedure C151;
var V {:Integer};
begin
  WriteLn('case 151');
  try
    C151P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C152P0(N: Integer); forward;
//fpc: procedure C152P1(N: Integer); forward;
//fpc: procedure C152P2(N: Integer); forward;
procedure C152P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c152.1 base'); Exit; end;
  for L1 := 0 to 2 do begin
    if L1 > 2 then raise Exception.Create('c152.2');
    C152P0(N - 2);
  end;
  C152P1(N - 2);
  WriteLn('c152.3');
end;
procedure C152P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  if N > 1 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      C152P1(N - 1);
      try
        WriteLn('c152.4 ', W1);
      finally
        WriteLn('c152.5');
        C152P0(N - 1);
      end;
    except
      on E: Exception do begin
        WriteLn('c152.8 ', E.Message);
        try
          WriteLn('c152.6');
          if W1 < 1 then Continue;
        except
          on E: Exception do begin
            WriteLn('c152.7 ', E.Message);
          end;
        end;
      end;
    end;
  end;
end;
procedure C152P2(N {:Integer});
var L3 {:Integer};
begin
  C152P1(N - 1);
  try
    try
      for L3 := 0 to 1 do begin
        WriteLn('c152.9');
      end;
    finally
      WriteLn('c152.10');
      WriteLn('c152.11');
    end;
    if N < 4 then raise Exception.Create('c152.12');
  except
    on E: Exception do begin
      WriteLn('c152.13 ', E.Message);
    end;
  end;
end;
procedure C152;
var V {:Integer};
begin
  WriteLn('case 152');
  try
    C152P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C152P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C152P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C153P0(N: Integer); forward;
//fpc: procedure C153P1(N: Integer); forward;
procedure C153P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c153.1 base'); Exit; end;
  WriteLn('c153.2');
  if N > 2 then Exit;
  C153P1(N - 2);
end;
procedure C153P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c153.3 base'); Exit; end;
  Exit;
  if N > 1 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if W1 > 3 then Exit;
      C153P0(N);
    end;
  end;
end;
procedure C153;
var V {:Integer};
begin
  WriteLn('case 153');
  try
    C153P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C154F0(N: Integer): Integer; forward;
function C154F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if N = 3 then raise Exception.Create('c154.1');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      V := C154F0(N - 1) + 0;
      WriteLn('c154.2 ', V);
    until W2 >= 1;
  finally
    WriteLn('c154.3');
  end;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    if Result = 3 then Break;
    try
      try
        Result := Result + 6;
        if Result < 0 then Exit;
      except
        WriteLn('c154.5');
        if N <> 0 then Exit;
        if W1 <> 4 then raise Exception.Create('c154.4');
      end;
      for L3 := 0 to 1 do begin
        if L3 = 0 then Continue;
        if L3 < 4 then begin Result := 41; Exit; end;
      end;
    except
      on E: Exception do begin
        WriteLn('c154.6 ', E.Message);
      end;
    end;
  end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W1 > 0 then Exit;
    until W2 >= 2;
    Result := Result + 9;
  end;
end;
procedure C154;
var V {:Integer};
begin
  WriteLn('case 154');
  try
    V := C154F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C154F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C155P0(N: Integer); forward;
//fpc: procedure C155P1(N: Integer); forward;
procedure C155P0(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c155.1 base'); Exit; end;
  C155P0(N - 1);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    WriteLn('c155.2 ', W1);
  end;
  try
    for L2 := 1 to 2 do begin
      Exit;
    end;
    C155P1(N - 1);
  finally
    WriteLn('c155.3');
    try
      try
        WriteLn('c155.4');
      except
        on E: Exception do begin
          WriteLn('c155.5 ', E.Message);
        end;
      end;
      WriteLn('c155.6');
    except
      on E: Exception do begin
        WriteLn('c155.7 ', E.Message);
        for L3 := 0 to 1 do begin
          if L3 > 4 then Break;
        end;
        for L3 := 2 downto 0 do begin
          if L3 = 3 then Continue;
          if L3 < 0 then Continue;
        end;
      end;
    end;
  end;
end;
procedure C155P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c155.8 base'); Exit; end;
  try
    try
      WriteLn('c155.9');
      C155P0(N - 1);
    except
      on E: Exception do begin
        WriteLn('c155.10 ', E.Message);
      end;
    end;
    WriteLn('c155.11');
  except
    WriteLn('c155.12');
    if N <> 4 then raise;
  end;
  WriteLn('c155.13 ', N);
  C155P1(N - 2);
end;
procedure C155;
var V {:Integer};
begin
  WriteLn('case 155');
  try
    C155P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C155P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C155P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C156F0(N: Integer): Integer; forward;
//fpc: procedure C156P1(N: Integer); forward;
//fpc: function C156F2(N: Integer): Integer; forward;
function C156F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 < 2 then Continue;
        if W3 > 2 then Break;
      end;
      Result := Result + 5;
    except
      on E: Exception do begin
        WriteLn('c156.1 ', E.Message);
        Result := Result + C156F0(N - 1);
      end;
    end;
    try
      try
        Exit;
        Result := Result + 9;
      except
        on E: Exception do begin
          WriteLn('c156.2 ', E.Message);
          if N <> 3 then raise;
        end;
      end;
      try
        if Result = 1 then begin Result := 56; Exit; end;
        V := C156F2(N - 2) + 1;
        WriteLn('c156.3 ', V);
      finally
        WriteLn('c156.4');
        WriteLn('c156.5 ', N);
        WriteLn('c156.6 ', N);
      end;
    except
      WriteLn('c156.8');
      if N <> 0 then raise Exception.Create('c156.7');
      if N > 4 then Exit;
    end;
  except
    on E: Exception do begin
      WriteLn('c156.9 ', E.Message);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        if Result > 4 then Break;
        Exit;
      end;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          if N > 3 then Continue;
        end;
      until W2 >= 0;
    end;
  end;
  for L1 := 2 downto 1 do begin
    try
      try
        Exit;
      finally
        WriteLn('c156.10');
        WriteLn('c156.11');
        if Result < 2 then raise Exception.Create('c156.12');
      end;
      WriteLn('c156.13 ', L1);
    finally
      WriteLn('c156.14');
      for L3 := 0 to 2 do begin
        if Result <> 4 then raise Exception.Create('c156.15');
        if L3 = 0 then Break;
      end;
    end;
  end;
end;
procedure C156P1(N {:Integer});
var L1 {:Integer};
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
        if N > 2 then Exit;
      until W3 >= 1;
      if N > 4 then Exit;
    except
      WriteLn('c156.16');
      if N < 0 then raise;
    end;
  except
    WriteLn('c156.17');
  end;
  for L1 := 1 downto 1 do begin
    try
      try
        if N <> 1 then Break;
      finally
        WriteLn('c156.18');
      end;
    except
      WriteLn('c156.20');
      if N > 0 then Break;
      for L3 := 0 downto 1 do begin
        if N = 3 then raise Exception.Create('c156.19');
      end;
    end;
  end;
  try
    if N < 0 then raise Exception.Create('c156.21');
    for L2 := 1 to 3 do begin
      V := 2 * C156F2(N - 2);
      WriteLn('c156.22 ', V);
    end;
  finally
    WriteLn('c156.23');
    try
      try
        if C156F2(N - 2) > 0 then WriteLn('c156.24');
      except
        WriteLn('c156.26');
        if N < 0 then raise;
        if N < 3 then raise Exception.Create('c156.25');
      end;
    finally
      WriteLn('c156.27');
    end;
  end;
end;
function C156F2(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if Result = 4 then begin Result := 85; Exit; end;
  Result := Result + 4;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W2 > 3 then Continue;
    until W2 >= 2;
  finally
    WriteLn('c156.28');
  end;
end;
procedure C156;
var V {:Integer};
begin
  WriteLn('case 156');
  try
    C156P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C156F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C157F0(N: Integer): Integer; forward;
function C157F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if C157F0(N - 1) > 0 then WriteLn('c157.1');
  if C157F0(N - 1) > 3 then WriteLn('c157.2');
  if Result = 3 then begin Result := 63; Exit; end;
end;
procedure C157;
var V {:Integer};
begin
  WriteLn('case 157');
  try
    V := C157F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C157F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C157F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C158P0(N: Integer); forward;
procedure C158P0(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c158.1 base'); Exit; end;
  WriteLn('c158.2');
  if N <> 4 then raise Exception.Create('c158.3');
  try
    try
      try
        C158P0(N - 2);
      finally
        WriteLn('c158.4');
        WriteLn('c158.5 ', N);
        C158P0(N - 1);
      end;
    finally
      WriteLn('c158.6');
    end;
    WriteLn('c158.7');
  finally
    WriteLn('c158.8');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      for L3 := 3 downto 1 do begin
        if L3 > 0 then Continue;
      end;
      try
        WriteLn('c158.9');
      finally
        WriteLn('c158.10');
        WriteLn('c158.11');
        WriteLn('c158.12 ', N);
      end;
    until W2 >= 3;
    WriteLn('c158.13');
  end;
end;
procedure C158;
var V {:Integer};
begin
  WriteLn('case 158');
  try
    C158P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C158P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C158P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C159F0(N: Integer): Integer; forward;
//fpc: function C159F1(N: Integer): Integer; forward;
//fpc: procedure C159P2(N: Integer); forward;
function C159F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  C159P2(N - 2);
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      for L3 := 0 to 3 do begin
        Result := Result + 9;
      end;
      if W2 <> 0 then Continue;
    until W2 >= 1;
  finally
    WriteLn('c159.1');
  end;
end;
function C159F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    for L2 := 0 to 1 do begin
      try
        V := C159F1(N - 2) + 3;
        WriteLn('c159.2 ', V);
      finally
        WriteLn('c159.3');
        C159F0(N - 1);
        if W1 > 4 then raise Exception.Create('c159.4');
      end;
    end;
  end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    WriteLn('c159.5 ', W1);
  end;
end;
procedure C159P2(N {:Integer});
var V {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      if N < 4 then Exit;
      try
        if W2 < 1 then Exit;
      finally
        WriteLn('c159.6');
      end;
    end;
    try
      if N > 0 then Exit;
      V := 1 * C159F0(N - 1);
      WriteLn('c159.7 ', V);
    finally
      WriteLn('c159.8');
      try
        V := 1 * C159F0(N);
        WriteLn('c159.9 ', V);
      except
        on E: Exception do begin
          WriteLn('c159.10 ', E.Message);
          if N = 3 then raise;
        end;
      end;
      try
        if N <> 1 then raise Exception.Create('c159.11');
        WriteLn('c159.12 ', N);
      except
        on E: Exception do begin
          WriteLn('c159.14 ', E.Message);
          WriteLn('c159.13 ', N);
        end;
      end;
    end;
  except
    WriteLn('c159.15');
  end;
  WriteLn('c159.16 ', N);
end;
procedure C159;
var V {:Integer};
begin
  WriteLn('case 159');
  try
    V := C159F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C159F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C159F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C160P0(N: Integer); forward;
//fpc: function C160F1(N: Integer): Integer; forward;
procedure C160P0(N {:Integer});
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c160.1 base'); Exit; end;
  if N = 2 then Exit;
  C160P0(N - 2);
  try
    WriteLn('c160.2 ', N);
    C160P0(N - 2);
  finally
    WriteLn('c160.3');
    try
      try
        WriteLn('c160.4 ', N);
      except
        on E: Exception do begin
          WriteLn('c160.5 ', E.Message);
        end;
      end;
    except
      WriteLn('c160.9');
      WriteLn('c160.6');
      for L3 := 1 to 1 do begin
        WriteLn('c160.7 ', N);
        if N > 1 then raise Exception.Create('c160.8');
      end;
    end;
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        WriteLn('c160.10 ', N);
        if W3 < 3 then Continue;
      end;
      try
        WriteLn('c160.11 ', N);
      finally
        WriteLn('c160.12');
        WriteLn('c160.13 ', N);
      end;
    except
      on E: Exception do begin
        WriteLn('c160.14 ', E.Message);
      end;
    end;
  end;
end;
function C160F1(N {:Integer}) {:Integer};
begin
  Result := 2;
  Result := Result + 7;
  try
    Result := Result + 4;
  except
    on E: Exception do begin
      WriteLn('c160.16 ', E.Message);
      if Result = 4 then raise Exception.Create('c160.15');
    end;
  end;
end;
procedure C160;
var V {:Integer};
begin
  WriteLn('case 160');
  try
    V := C160F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C160F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C161P0(N: Integer); forward;
//fpc: procedure C161P1(N: Integer); forward;
procedure C161P0(N {:Integer});
var L3 {:Integer};
begin
  if N <= 0 then Exit;
  if N <> 0 then Exit;
  try
    WriteLn('c161.1 ', N);
  except
    on E: Exception do begin
      WriteLn('c161.3 ', E.Message);
      try
        for L3 := 1 downto 0 do begin
          if L3 = 0 then Exit;
          C161P0(N - 2);
        end;
      except
        on E: Exception do begin
          WriteLn('c161.2 ', E.Message);
        end;
      end;
    end;
  end;
end;
procedure C161P1(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c161.4 base'); Exit; end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      if W1 < 0 then Continue;
      for L3 := 0 to 1 do begin
        C161P1(N - 2);
      end;
    finally
      WriteLn('c161.5');
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W1 < 1 then Break;
      end;
    end;
  end;
  if N < 4 then raise Exception.Create('c161.6');
end;
procedure C161;
var V {:Integer};
begin
  WriteLn('case 161');
  try
    C161P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C161P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C162F0(N: Integer): Integer; forward;
//fpc: procedure C162P1(N: Integer); forward;
function C162F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  Result := Result + 1;
  if N = 2 then Exit;
end;
procedure C162P1(N {:Integer});
var V {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c162.1 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N > 4 then Exit;
    try
      if N < 2 then Exit;
    finally
      WriteLn('c162.2');
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if W3 <> 0 then Break;
        WriteLn('c162.3 ', N);
      end;
      try
        if N > 0 then raise Exception.Create('c162.4');
      finally
        WriteLn('c162.5');
        WriteLn('c162.6 ', N);
        WriteLn('c162.7 ', N);
      end;
    end;
  until W1 >= 0;
  try
    C162P1(N - 1);
  finally
    WriteLn('c162.8');
    try
      try
        V := C162F0(N) + 3;
        WriteLn('c162.9 ', V);
      except
        on E: Exception do begin
          WriteLn('c162.10 ', E.Message);
        end;
      end;
      try
        WriteLn('c162.11 ', N);
      finally
        WriteLn('c162.12');
        if N = 2 then raise Exception.Create('c162.13');
        if N > 3 then raise Exception.Create('c162.14');
      end;
    except
      on E: Exception do begin
        WriteLn('c162.15 ', E.Message);
      end;
    end;
  end;
end;
procedure C162;
var V {:Integer};
begin
  WriteLn('case 162');
  try
    V := C162F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C162F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C163F0(N: Integer): Integer; forward;
function C163F0(N {:Integer}) {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      try
        Result := Result + 4;
        Result := Result + C163F0(N - 2);
      except
        WriteLn('c163.1');
      end;
    except
      on E: Exception do begin
        WriteLn('c163.2 ', E.Message);
      end;
    end;
    if Result > 1 then raise Exception.Create('c163.3');
  finally
    WriteLn('c163.4');
  end;
  try
    try
      if N = 4 then begin Result := 15; Exit; end;
      V := C163F0(N - 1) + 1;
      WriteLn('c163.5 ', V);
    finally
      WriteLn('c163.6');
    end;
  finally
    WriteLn('c163.7');
    try
      WriteLn('c163.8 ', Result);
      WriteLn('c163.9 ', N);
    finally
      WriteLn('c163.10');
    end;
  end;
  try
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      WriteLn('c163.11');
      WriteLn('c163.12 ', N);
    end;
  finally
    WriteLn('c163.13');
  end;
end;
procedure C163;
var V {:Integer};
begin
  WriteLn('case 163');
  try
    V := C163F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C164P0(N: Integer); forward;
//fpc: function C164F1(N: Integer): Integer; forward;
procedure C164P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c164.1 base'); Exit; end;
  C164P0(N - 2);
  if N <> 2 then Exit;
end;
function C164F1(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  try
    try
      Result := Result + 1;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        C164P0(N - 1);
        if W3 < 0 then raise Exception.Create('c164.2');
      end;
    finally
      WriteLn('c164.3');
      try
        WriteLn('c164.4');
      finally
        WriteLn('c164.5');
        C164P0(N);
      end;
      WriteLn('c164.6 ', N);
    end;
  except
    on E: Exception do begin
      WriteLn('c164.7 ', E.Message);
      Result := Result + 8;
    end;
  end;
  WriteLn('c164.8 ', Result);
  if N = 3 then raise Exception.Create('c164.9');
end;
procedure C164;
var V {:Integer};
begin
  WriteLn('case 164');
  try
    V := C164F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C164F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C164F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C165F0(N: Integer): Integer; forward;
//fpc: function C165F1(N: Integer): Integer; forward;
function C165F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  Result := Result + 8;
  if Result > 0 then begin Result := 19; Exit; end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    if C165F1(N - 1) > 3 then WriteLn('c165.1');
  end;
end;
function C165F1(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  V := C165F0(N - 1) + 3;
  WriteLn('c165.2 ', V);
  try
    Result := Result + 9;
  finally
    WriteLn('c165.3');
  end;
end;
procedure C165;
var V {:Integer};
begin
  WriteLn('case 165');
  try
    V := C165F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C165F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C165F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C166P0(N: Integer); forward;
procedure C166P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W3 {:Integer};
begin
  WriteLn('c166.1');
  if N <> 1 then Exit;
  for L1 := 0 to 2 do begin
    for L2 := 3 downto 0 do begin
      WriteLn('c166.2 ', N);
      if L2 = 2 then Continue;
    end;
    for L2 := 1 to 1 do begin
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        if W3 <> 4 then Continue;
        if N > 1 then Exit;
      end;
    end;
  end;
end;
procedure C166;
var V {:Integer};
begin
  WriteLn('case 166');
  try
    C166P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C167P0(N: Integer); forward;
//fpc: function C167F1(N: Integer): Integer; forward;
procedure C167P0(N {:Integer});
var L1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if N <> 2 then raise Exception.Create('c167.1');
  C167P0(N - 2);
  for L1 := 0 to 1 do begin
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if W2 > 2 then Break;
    end;
  end;
end;
function C167F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    try
      if W1 = 0 then raise Exception.Create('c167.2');
      try
        if W1 = 0 then Continue;
      except
        on E: Exception do begin
          WriteLn('c167.5 ', E.Message);
          WriteLn('c167.3');
          WriteLn('c167.4 ', W1);
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c167.6 ', E.Message);
      end;
    end;
  end;
  for L1 := 1 to 2 do begin
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if W3 < 3 then Break;
      end;
      if L1 <> 2 then raise Exception.Create('c167.7');
    finally
      WriteLn('c167.8');
    end;
    WriteLn('c167.9');
  end;
end;
procedure C167;
var V {:Integer};
begin
  WriteLn('case 167');
  try
    V := C167F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C167P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C168F0(N: Integer): Integer; forward;
//fpc: function C168F1(N: Integer): Integer; forward;
//fpc: function C168F2(N: Integer): Integer; forward;
function C168F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 4;
  V := C168F2(N - 2) + 1;
  WriteLn('c168.1 ', V);
  V := C168F1(N - 2) + 3;
  WriteLn('c168.2 ', V);
  try
    try
      WriteLn('c168.3');
    except
      on E: Exception do begin
        WriteLn('c168.4 ', E.Message);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c168.5 ', E.Message);
    end;
  end;
end;
function C168F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if N < 0 then raise Exception.Create('c168.6');
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    Result := Result + 8;
    try
      if W1 > 3 then begin Result := 21; Exit; end;
      WriteLn('c168.7 ', N);
    except
      WriteLn('c168.8');
      for L3 := 0 to 3 do begin
        if Result = 2 then Break;
      end;
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        Result := Result + 2;
        if N <> 0 then Exit;
      end;
    end;
  end;
end;
function C168F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  for L1 := 1 to 2 do begin
    Result := Result + 8;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        Result := Result + 8;
        if L1 < 1 then raise Exception.Create('c168.9');
      except
        on E: Exception do begin
          WriteLn('c168.10 ', E.Message);
          Result := Result + 7;
        end;
      end;
      try
        if W2 < 0 then Continue;
        Result := Result + 5;
      except
        on E: Exception do begin
          WriteLn('c168.12 ', E.Message);
          if L1 < 1 then begin Result := 24; Exit; end;
          if N = 0 then raise Exception.Create('c168.11');
        end;
      end;
    end;
  end;
  try
    for L2 := 1 downto 0 do begin
      if N > 2 then raise Exception.Create('c168.13');
      for L3 := 0 downto 1 do begin
        C168F1(N);
      end;
    end;
    if N < 2 then Exit;
  except
    WriteLn('c168.17');
    try
      Result := Result + 2;
      V := C168F0(N) + 1;
      WriteLn('c168.14 ', V);
    finally
      WriteLn('c168.15');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if Result < 0 then Break;
        Result := Result + 3;
      until W3 >= 0;
      WriteLn('c168.16 ', N);
    end;
  end;
  WriteLn('c168.18 ', Result);
end;
procedure C168;
var V {:Integer};
begin
  WriteLn('case 168');
  try
    V := C168F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C169F0(N: Integer): Integer; forward;
function C169F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  for L1 := 3 downto 0 do begin
    try
      for L3 := 0 downto 1 do begin
        if N <> 1 then Continue;
      end;
    finally
      WriteLn('c169.1');
    end;
  end;
  if Result > 1 then begin Result := 88; Exit; end;
  try
    V := C169F0(N - 1) + 1;
    WriteLn('c169.2 ', V);
    V := C169F0(N - 1) + 1;
    WriteLn('c169.3 ', V);
  except
    WriteLn('c169.11');
    try
      try
        if Result <> 0 then raise Exception.Create('c169.4');
      except
        on E: Exception do begin
          WriteLn('c169.7 ', E.Message);
          WriteLn('c169.5');
          if Result > 3 then raise Exception.Create('c169.6');
        end;
      end;
      if N < 3 then raise Exception.Create('c169.8');
    finally
      WriteLn('c169.9');
    end;
    WriteLn('c169.10 ', Result);
  end;
end;
procedure C169;
var V {:Integer};
begin
  WriteLn('case 169');
  try
    V := C169F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C169F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C170F0(N: Integer): Integer; forward;
//fpc: function C170F1(N: Integer): Integer; forward;
//fpc: function C170F2(N: Integer): Integer; forward;
function C170F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  if Result < 3 then raise Exception.Create('c170.1');
  for L1 := 1 to 2 do begin
    if L1 <> 2 then Exit;
  end;
  for L1 := 0 to 2 do begin
    if N < 2 then raise Exception.Create('c170.2');
    if Result > 3 then Break;
  end;
end;
function C170F1(N {:Integer}) {:Integer};
begin
  Result := 2;
  Result := Result + 7;
  if C170F2(N - 2) > 2 then WriteLn('c170.3');
end;
function C170F2(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if W1 = 1 then raise Exception.Create('c170.4');
    end;
    if N <> 4 then Break;
  until W1 >= 1;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if Result = 1 then Continue;
    if Result <> 2 then raise Exception.Create('c170.5');
  until W1 >= 0;
end;
procedure C170;
var V {:Integer};
begin
  WriteLn('case 170');
  try
    V := C170F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C170F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C171P0(N: Integer); forward;
//fpc: function C171F1(N: Integer): Integer; forward;
//fpc: function C171F2(N: Integer): Integer; forward;
procedure C171P0(N {:Integer});
var L1 {:Integer};
var V {:Integer};
begin
  for L1 := 0 to 3 do begin
    if L1 < 1 then Exit;
    V := C171F2(N - 1) + 2;
    WriteLn('c171.1 ', V);
  end;
  for L1 := 1 to 0 do begin
    if L1 <> 0 then raise Exception.Create('c171.2');
  end;
end;
function C171F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  for L1 := 0 to 0 do begin
    if L1 = 2 then raise Exception.Create('c171.3');
    if Result = 4 then Continue;
  end;
  Result := Result + C171F1(N - 1);
  WriteLn('c171.4 ', Result);
end;
function C171F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    Result := Result + 8;
    WriteLn('c171.5 ', N);
  until W1 >= 3;
  for L1 := 1 to 2 do begin
    Exit;
  end;
  for L1 := 1 to 0 do begin
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      C171F2(N - 2);
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W3 > 4 then begin Result := 73; Exit; end;
      end;
    end;
  end;
end;
procedure C171;
var V {:Integer};
begin
  WriteLn('case 171');
  try
    V := C171F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C171F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C171P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C172F0(N: Integer): Integer; forward;
//fpc: procedure C172P1(N: Integer); forward;
function C172F0(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 4;
  for L1 := 0 downto 0 do begin
    try
      Exit;
      try
        if Result > 3 then Continue;
      except
        WriteLn('c172.1');
      end;
    except
      WriteLn('c172.5');
      if N = 0 then Continue;
      try
        if Result > 4 then Exit;
      finally
        WriteLn('c172.2');
        WriteLn('c172.3 ', L1);
        WriteLn('c172.4 ', N);
      end;
    end;
  end;
  try
    WriteLn('c172.6');
  except
    on E: Exception do begin
      WriteLn('c172.7 ', E.Message);
      Result := Result + 7;
    end;
  end;
end;
procedure C172P1(N {:Integer});
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  try
    try
      WriteLn('c172.8');
      if N <> 1 then Exit;
    except
      on E: Exception do begin
        WriteLn('c172.9 ', E.Message);
      end;
    end;
    V := 2 * C172F0(N);
    WriteLn('c172.10 ', V);
  except
    on E: Exception do begin
      WriteLn('c172.14 ', E.Message);
      try
        V := C172F0(N) + 2;
        WriteLn('c172.11 ', V);
        if N = 1 then raise Exception.Create('c172.12');
      except
        WriteLn('c172.13');
        if N <> 1 then Exit;
      end;
    end;
  end;
  try
    try
      try
        if N = 1 then Exit;
      finally
        WriteLn('c172.15');
        WriteLn('c172.16 ', N);
      end;
    except
      WriteLn('c172.17');
    end;
  finally
    WriteLn('c172.18');
    try
      WriteLn('c172.19');
    except
      on E: Exception do begin
        WriteLn('c172.24 ', E.Message);
        try
          if N <> 1 then raise Exception.Create('c172.20');
        except
          on E: Exception do begin
            WriteLn('c172.21 ', E.Message);
            if N = 3 then raise;
          end;
        end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          WriteLn('c172.22 ', W3);
          WriteLn('c172.23');
        until W3 >= 1;
      end;
    end;
  end;
  try
    WriteLn('c172.25 ', N);
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if N = 4 then raise Exception.Create('c172.26');
        WriteLn('c172.27');
      end;
      WriteLn('c172.28');
    finally
      WriteLn('c172.29');
      for L3 := 2 downto 1 do begin
        WriteLn('c172.30 ', L3);
      end;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c172.31');
        if N > 1 then Continue;
      until W3 >= 2;
    end;
  finally
    WriteLn('c172.32');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N < 4 then Continue;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if W3 = 2 then Break;
        WriteLn('c172.33 ', W3);
      end;
    until W2 >= 0;
  end;
end;
procedure C172;
var V {:Integer};
begin
  WriteLn('case 172');
  try
    V := C172F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C172P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C172P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C173P0(N: Integer); forward;
//fpc: procedure C173P1(N: Integer); forward;
procedure C173P0(N {:Integer});
begin
  try
    C173P1(N - 1);
  except
    on E: Exception do begin
      WriteLn('c173.1 ', E.Message);
    end;
  end;
  try
    if N < 2 then raise Exception.Create('c173.2');
  except
    on E: Exception do begin
      WriteLn('c173.3 ', E.Message);
      if N > 1 then raise;
    end;
  end;
end;
procedure C173P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 <> 0 then Exit;
    C173P0(N);
  until W1 >= 0;
  WriteLn('c173.4 ', N);
end;
procedure C173;
var V {:Integer};
begin
  WriteLn('case 173');
  try
    C173P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C173P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C174F0(N: Integer): Integer; forward;
//fpc: function C174F1(N: Integer): Integer; forward;
//fpc: procedure C174P2(N: Integer); forward;
function C174F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  for L1 := 1 to 1 do begin
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      WriteLn('c174.1 ', W2);
    end;
  end;
  if Result > 0 then raise Exception.Create('c174.2');
end;
function C174F1(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      C174P2(N - 1);
    end;
  finally
    WriteLn('c174.3');
  end;
  if N < 0 then Exit;
end;
procedure C174P2(N {:Integer});
var V {:Integer};
begin
  if N <= 0 then begin WriteLn('c174.4 base'); Exit; end;
  try
    if N > 4 then raise Exception.Create('c174.5');
  except
    on E: Exception do begin
      WriteLn('c174.7 ', E.Message);
      V := C174F0(N - 1) + 1;
      WriteLn('c174.6 ', V);
    end;
  end;
  if N < 0 then raise Exception.Create('c174.8');
  if N > 4 then raise Exception.Create('c174.9');
end;
procedure C174;
var V {:Integer};
begin
  WriteLn('case 174');
  try
    V := C174F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C175P0(N: Integer); forward;
//fpc: procedure C175P1(N: Integer); forward;
procedure C175P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c175.1 base'); Exit; end;
  if N < 0 then raise Exception.Create('c175.2');
  if N < 3 then Exit;
  if N < 4 then Exit;
end;
procedure C175P1(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c175.3 base'); Exit; end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N <> 4 then Exit;
      if W2 < 0 then Break;
    until W2 >= 0;
    if N > 3 then Exit;
  finally
    WriteLn('c175.4');
    C175P0(N - 1);
    try
      try
        C175P1(N - 1);
        WriteLn('c175.5 ', N);
      finally
        WriteLn('c175.6');
        if N < 4 then raise Exception.Create('c175.7');
      end;
      try
        if N > 0 then raise Exception.Create('c175.8');
      except
        on E: Exception do begin
          WriteLn('c175.10 ', E.Message);
          WriteLn('c175.9');
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c175.12 ', E.Message);
        for L3 := 1 to 0 do begin
          if N = 3 then raise Exception.Create('c175.11');
          if L3 <> 1 then Break;
        end;
      end;
    end;
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    WriteLn('c175.13 ', N);
    try
      WriteLn('c175.14 ', N);
    finally
      WriteLn('c175.15');
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        if W1 > 1 then Break;
        WriteLn('c175.16 ', N);
      end;
      for L3 := 0 to 0 do begin
        if N > 4 then raise Exception.Create('c175.17');
        WriteLn('c175.18 ', N);
      end;
    end;
  end;
  WriteLn('c175.19');
end;
procedure C175;
var V {:Integer};
begin
  WriteLn('case 175');
  try
    C175P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C175P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C176P0(N: Integer); forward;
//fpc: function C176F1(N: Integer): Integer; forward;
//fpc: procedure C176P2(N: Integer); forward;
procedure C176P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c176.1 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N < 1 then raise Exception.Create('c176.2');
        if W1 <> 3 then raise Exception.Create('c176.3');
      until W3 >= 0;
    except
      on E: Exception do begin
        WriteLn('c176.4 ', E.Message);
        if W1 <> 2 then Break;
      end;
    end;
  until W1 >= 1;
  C176P0(N - 2);
end;
function C176F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  for L1 := 0 to 1 do begin
    Result := Result + 6;
    C176P0(N - 1);
  end;
  C176P0(N - 1);
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    Result := Result + 4;
  end;
end;
procedure C176P2(N {:Integer});
var V {:Integer};
begin
  if N < 4 then Exit;
  V := C176F1(N) + 0;
  WriteLn('c176.5 ', V);
end;
procedure C176;
var V {:Integer};
begin
  WriteLn('case 176');
  try
    C176P2(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C176P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C176F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C177P0(N: Integer); forward;
//fpc: function C177F1(N: Integer): Integer; forward;
procedure C177P0(N {:Integer});
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c177.1 base'); Exit; end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C177P0(N - 1);
      finally
        WriteLn('c177.2');
        WriteLn('c177.3 ', W2);
      end;
      try
        if N < 0 then Continue;
        WriteLn('c177.4 ', W2);
      finally
        WriteLn('c177.5');
        C177P0(N - 2);
      end;
    until W2 >= 2;
    try
      try
        WriteLn('c177.6 ', N);
      finally
        WriteLn('c177.7');
        if N > 4 then raise Exception.Create('c177.8');
        WriteLn('c177.9 ', N);
      end;
      if N > 2 then Exit;
    finally
      WriteLn('c177.10');
      for L3 := 1 to 0 do begin
        if L3 <> 1 then Break;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c177.11 ', E.Message);
    end;
  end;
  try
    WriteLn('c177.12 ', N);
    if N <> 3 then Exit;
  except
    WriteLn('c177.13');
    if N = 0 then Exit;
  end;
end;
function C177F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  for L1 := 1 downto 1 do begin
    try
      try
        if Result < 4 then Exit;
        C177F1(N - 1);
      except
        on E: Exception do begin
          WriteLn('c177.14 ', E.Message);
          C177P0(N);
        end;
      end;
      WriteLn('c177.15 ', N);
    except
      on E: Exception do begin
        WriteLn('c177.16 ', E.Message);
      end;
    end;
    WriteLn('c177.17 ', L1);
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N > 4 then Break;
  until W1 >= 2;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      try
        Exit;
      finally
        WriteLn('c177.18');
        Result := Result + 2;
      end;
    except
      on E: Exception do begin
        WriteLn('c177.19 ', E.Message);
      end;
    end;
  end;
end;
procedure C177;
var V {:Integer};
begin
  WriteLn('case 177');
  try
    V := C177F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C178P0(N: Integer); forward;
procedure C178P0(N {:Integer});
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    WriteLn('c178.1 ', W1);
    WriteLn('c178.2 ', W1);
  end;
  try
    try
      try
        WriteLn('c178.3 ', N);
      except
        on E: Exception do begin
          WriteLn('c178.5 ', E.Message);
          if N < 0 then raise Exception.Create('c178.4');
          if N = 1 then raise;
        end;
      end;
      if N < 2 then Exit;
    except
      on E: Exception do begin
        WriteLn('c178.7 ', E.Message);
        try
          if N = 0 then Exit;
        except
          on E: Exception do begin
            WriteLn('c178.6 ', E.Message);
          end;
        end;
      end;
    end;
    WriteLn('c178.8');
  finally
    WriteLn('c178.9');
  end;
  try
    WriteLn('c178.10');
  except
    on E: Exception do begin
      WriteLn('c178.11 ', E.Message);
      if N > 3 then raise;
      if N <> 0 then Exit;
    end;
  end;
end;
procedure C178;
var V {:Integer};
begin
  WriteLn('case 178');
  try
    C178P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C178P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C178P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C179P0(N: Integer); forward;
//fpc: function C179F1(N: Integer): Integer; forward;
procedure C179P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    C179P0(N - 1);
  until W1 >= 3;
  try
    if N <> 2 then Exit;
  finally
    WriteLn('c179.1');
    for L2 := 0 downto 1 do begin
      WriteLn('c179.2 ', N);
    end;
  end;
  for L1 := 0 downto 1 do begin
    try
      if N > 4 then raise Exception.Create('c179.3');
    except
      on E: Exception do begin
        WriteLn('c179.7 ', E.Message);
        for L3 := 1 to 0 do begin
          if L1 = 2 then raise Exception.Create('c179.4');
          if N < 2 then Exit;
        end;
        try
          WriteLn('c179.5 ', L1);
          if L1 <> 2 then Exit;
        except
          on E: Exception do begin
            WriteLn('c179.6 ', E.Message);
            if N < 0 then Break;
            if N <> 3 then Exit;
          end;
        end;
      end;
    end;
    if N < 3 then raise Exception.Create('c179.8');
  end;
end;
function C179F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  if N < 1 then Exit;
  C179P0(N - 1);
  try
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        if Result <> 2 then Break;
      except
        WriteLn('c179.9');
        if Result = 1 then Exit;
      end;
      if W2 > 0 then Continue;
    end;
    try
      C179P0(N - 1);
      Result := Result + 8;
    finally
      WriteLn('c179.10');
    end;
  finally
    WriteLn('c179.11');
    W2 := 0;
    repeat
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if N = 0 then Continue;
        Result := Result + 4;
      end;
    until W2 >= 2;
    try
      for L3 := 1 to 0 do begin
        if Result <> 0 then Continue;
      end;
      try
        Result := Result + 8;
        if Result = 1 then raise Exception.Create('c179.12');
      finally
        WriteLn('c179.13');
        WriteLn('c179.14');
        WriteLn('c179.15 ', Result);
      end;
    except
      on E: Exception do begin
        WriteLn('c179.17 ', E.Message);
        if Result > 4 then raise Exception.Create('c179.16');
      end;
    end;
  end;
end;
procedure C179;
var V {:Integer};
begin
  WriteLn('case 179');
  try
    V := C179F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C179F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C179P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C180F0(N: Integer): Integer; forward;
//fpc: function C180F1(N: Integer): Integer; forward;
function C180F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  Exit;
  try
    if Result < 2 then begin Result := 12; Exit; end;
    WriteLn('c180.1 ', N);
  finally
    WriteLn('c180.2');
    try
      try
        if N <> 0 then raise Exception.Create('c180.3');
        WriteLn('c180.4');
      except
        WriteLn('c180.5');
      end;
    except
      WriteLn('c180.6');
    end;
    WriteLn('c180.7');
  end;
end;
function C180F1(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  try
    if N = 4 then begin Result := 41; Exit; end;
  except
    on E: Exception do begin
      WriteLn('c180.9 ', E.Message);
      V := C180F0(N - 1) + 2;
      WriteLn('c180.8 ', V);
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if N <> 2 then raise Exception.Create('c180.10');
    W2 := 0;
    while W2 < 3 do begin
      W2 := W2 + 1;
      if W1 <> 0 then Break;
    end;
  until W1 >= 3;
end;
procedure C180;
var V {:Integer};
begin
  WriteLn('case 180');
  try
    V := C180F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C180F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C180F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C181P0(N: Integer); forward;
//fpc: procedure C181P1(N: Integer); forward;
procedure C181P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 1 to 2 do begin
    try
      if L1 <> 0 then Exit;
    finally
      WriteLn('c181.1');
      if N < 1 then raise Exception.Create('c181.2');
    end;
  end;
  try
    C181P0(N - 1);
    if N = 2 then raise Exception.Create('c181.3');
  finally
    WriteLn('c181.4');
    try
      if N <> 1 then raise Exception.Create('c181.5');
      for L3 := 0 to 1 do begin
        if N = 4 then raise Exception.Create('c181.6');
        if L3 < 0 then raise Exception.Create('c181.7');
      end;
    except
      on E: Exception do begin
        WriteLn('c181.8 ', E.Message);
      end;
    end;
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      if N = 3 then raise Exception.Create('c181.9');
    end;
  end;
end;
procedure C181P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c181.10 base'); Exit; end;
  C181P1(N - 2);
  try
    C181P0(N);
    WriteLn('c181.11 ', N);
  finally
    WriteLn('c181.12');
    try
      WriteLn('c181.13 ', N);
      try
        if N <> 3 then raise Exception.Create('c181.14');
      finally
        WriteLn('c181.15');
        WriteLn('c181.16');
        WriteLn('c181.17');
      end;
    finally
      WriteLn('c181.18');
    end;
    try
      try
        WriteLn('c181.19');
      finally
        WriteLn('c181.20');
        WriteLn('c181.21 ', N);
      end;
      WriteLn('c181.22');
    finally
      WriteLn('c181.23');
    end;
  end;
end;
procedure C181;
var V {:Integer};
begin
  WriteLn('case 181');
  try
    C181P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C181P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C182F0(N: Integer): Integer; forward;
//fpc: procedure C182P1(N: Integer); forward;
function C182F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  try
    try
      WriteLn('c182.1 ', Result);
    finally
      WriteLn('c182.2');
      try
        if N <> 2 then raise Exception.Create('c182.3');
        C182P1(N - 2);
      except
        on E: Exception do begin
          WriteLn('c182.4 ', E.Message);
          if N > 1 then raise;
          C182P1(N - 1);
        end;
      end;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        WriteLn('c182.5');
        if W3 = 3 then Break;
      end;
    end;
    for L2 := 2 downto 1 do begin
      try
        Exit;
        Result := Result + 5;
      except
        on E: Exception do begin
          WriteLn('c182.6 ', E.Message);
        end;
      end;
    end;
  finally
    WriteLn('c182.7');
    try
      try
        if N <> 3 then raise Exception.Create('c182.8');
        WriteLn('c182.9 ', Result);
      finally
        WriteLn('c182.10');
      end;
      try
        WriteLn('c182.11 ', N);
        WriteLn('c182.12 ', N);
      finally
        WriteLn('c182.13');
        WriteLn('c182.14');
        WriteLn('c182.15 ', N);
      end;
    finally
      WriteLn('c182.16');
      W3 := 0;
      while W3 < 0 do begin
        W3 := W3 + 1;
        WriteLn('c182.17');
        WriteLn('c182.18 ', Result);
      end;
      WriteLn('c182.19');
    end;
    if Result = 0 then raise Exception.Create('c182.20');
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c182.21 ', N);
        if W2 < 0 then Exit;
      finally
        WriteLn('c182.22');
        WriteLn('c182.23 ', N);
        Result := Result + 5;
      end;
    until W2 >= 1;
    if Result <> 4 then begin Result := 57; Exit; end;
  finally
    WriteLn('c182.24');
  end;
end;
procedure C182P1(N {:Integer});
begin
  if N <= 0 then Exit;
  if N < 1 then raise Exception.Create('c182.25');
  if N = 1 then Exit;
end;
procedure C182;
var V {:Integer};
begin
  WriteLn('case 182');
  try
    V := C182F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C182F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C182F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C183F0(N: Integer): Integer; forward;
//fpc: procedure C183P1(N: Integer); forward;
//fpc: function C183F2(N: Integer): Integer; forward;
function C183F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    Exit;
  end;
  if C183F0(N - 1) > 4 then WriteLn('c183.1');
  WriteLn('c183.2 ', Result);
end;
procedure C183P1(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c183.3 base'); Exit; end;
  Exit;
  try
    if N > 2 then raise Exception.Create('c183.4');
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      if W2 = 1 then Break;
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        if W3 = 3 then Continue;
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c183.6 ', E.Message);
      WriteLn('c183.5');
    end;
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 0 do begin
      W2 := W2 + 1;
      if C183F0(N) > 1 then WriteLn('c183.7');
    end;
  until W1 >= 1;
end;
function C183F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W2 {:Integer};
begin
  Result := 4;
  for L1 := 1 to 0 do begin
    if N <> 4 then begin Result := 11; Exit; end;
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N = 0 then raise Exception.Create('c183.8');
    until W2 >= 0;
  except
    on E: Exception do begin
      WriteLn('c183.9 ', E.Message);
      if N > 2 then begin Result := 87; Exit; end;
    end;
  end;
end;
procedure C183;
var V {:Integer};
begin
  WriteLn('case 183');
  try
    C183P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C183P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C184F0(N: Integer): Integer; forward;
//fpc: function C184F1(N: Integer): Integer; forward;
function C184F0(N {:Integer}) {:Integer};
begin
  Result := 3;
  try
    try
      try
        WriteLn('c184.1 ', N);
        if Result <> 1 then begin Result := 61; Exit; end;
      finally
        WriteLn('c184.2');
      end;
    finally
      WriteLn('c184.3');
    end;
  except
    on E: Exception do begin
      WriteLn('c184.4 ', E.Message);
    end;
  end;
  if N > 2 then raise Exception.Create('c184.5');
  WriteLn('c184.6 ', Result);
end;
function C184F1(N {:Integer}) {:Integer};
begin
  Result := 0;
  if Result < 3 then Exit;
  if C184F0(N - 1) > 1 then WriteLn('c184.7');
end;
procedure C184;
var V {:Integer};
begin
  WriteLn('case 184');
  try
    V := C184F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C184F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C185F0(N: Integer): Integer; forward;
//fpc: procedure C185P1(N: Integer); forward;
function C185F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  try
    try
      if Result = 3 then begin Result := 72; Exit; end;
    finally
      WriteLn('c185.1');
      Result := Result + 3;
      for L3 := 3 downto 1 do begin
        C185P1(N - 1);
      end;
    end;
    try
      for L3 := 1 downto 0 do begin
        WriteLn('c185.2 ', Result);
      end;
      try
        if N <> 3 then Exit;
      finally
        WriteLn('c185.3');
      end;
    finally
      WriteLn('c185.4');
      try
        C185P1(N - 1);
        WriteLn('c185.5 ', Result);
      except
        WriteLn('c185.6');
      end;
      Result := Result + 8;
    end;
  except
    WriteLn('c185.17');
    try
      if N > 0 then raise Exception.Create('c185.7');
    finally
      WriteLn('c185.8');
      try
        WriteLn('c185.9 ', Result);
      except
        on E: Exception do begin
          WriteLn('c185.11 ', E.Message);
          WriteLn('c185.10');
        end;
      end;
      try
        WriteLn('c185.12');
      finally
        WriteLn('c185.13');
        WriteLn('c185.14 ', N);
        if Result > 0 then raise Exception.Create('c185.15');
      end;
    end;
    WriteLn('c185.16 ', N);
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        WriteLn('c185.18 ', Result);
        if N <> 1 then begin Result := 49; Exit; end;
      except
        on E: Exception do begin
          WriteLn('c185.19 ', E.Message);
        end;
      end;
      try
        Exit;
        Result := Result + 9;
      finally
        WriteLn('c185.20');
        Result := Result + 3;
        WriteLn('c185.21 ', N);
      end;
    until W2 >= 0;
    WriteLn('c185.22');
  finally
    WriteLn('c185.23');
  end;
  try
    WriteLn('c185.24');
  finally
    WriteLn('c185.25');
    try
      try
        WriteLn('c185.26 ', Result);
      except
        WriteLn('c185.28');
        WriteLn('c185.27 ', N);
      end;
      try
        WriteLn('c185.29 ', N);
        if N < 4 then raise Exception.Create('c185.30');
      finally
        WriteLn('c185.31');
        WriteLn('c185.32 ', N);
      end;
    finally
      WriteLn('c185.33');
      try
        WriteLn('c185.34 ', N);
        if Result = 2 then raise Exception.Create('c185.35');
      except
        WriteLn('c185.36');
      end;
    end;
    try
      try
        WriteLn('c185.37 ', Result);
        if N > 1 then raise Exception.Create('c185.38');
      finally
        WriteLn('c185.39');
        WriteLn('c185.40 ', N);
        WriteLn('c185.41 ', N);
      end;
    finally
      WriteLn('c185.42');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if N < 3 then raise Exception.Create('c185.43');
      until W3 >= 3;
      for L3 := 2 downto 0 do begin
        if N > 0 then Break;
        WriteLn('c185.44 ', Result);
      end;
    end;
  end;
end;
procedure C185P1(N {:Integer});
begin
  if N <= 0 then Exit;
  if N > 2 then Exit;
  try
    WriteLn('c185.45');
  except
    on E: Exception do begin
      WriteLn('c185.46 ', E.Message);
    end;
  end;
end;
procedure C185;
var V {:Integer};
begin
  WriteLn('case 185');
  try
    V := C185F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C185P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C185F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C186F0(N: Integer): Integer; forward;
function C186F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    WriteLn('c186.1 ', Result);
  except
    on E: Exception do begin
      WriteLn('c186.3 ', E.Message);
      if Result = 2 then raise Exception.Create('c186.2');
      if N < 1 then Exit;
    end;
  end;
  Result := Result + C186F0(N - 1);
end;
procedure C186;
var V {:Integer};
begin
  WriteLn('case 186');
  try
    V := C186F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C186F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C186F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C187F0(N: Integer): Integer; forward;
//fpc: function C187F1(N: Integer): Integer; forward;
//fpc: function C187F2(N: Integer): Integer; forward;
function C187F0(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  if C187F0(N - 1) > 1 then WriteLn('c187.1');
  if Result < 4 then begin Result := 43; Exit; end;
end;
function C187F1(N {:Integer}) {:Integer};
begin
  Result := 5;
  Result := Result + C187F0(N - 1);
  WriteLn('c187.2 ', N);
end;
function C187F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if W1 > 3 then Continue;
  end;
  for L1 := 0 to 0 do begin
    WriteLn('c187.3 ', L1);
    try
      try
        if N > 1 then Exit;
        C187F0(N);
      finally
        WriteLn('c187.4');
        if C187F1(N - 1) > 0 then WriteLn('c187.5');
      end;
    except
      on E: Exception do begin
        WriteLn('c187.6 ', E.Message);
      end;
    end;
  end;
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if Result > 0 then Continue;
      except
        on E: Exception do begin
          WriteLn('c187.8 ', E.Message);
          WriteLn('c187.7 ', Result);
        end;
      end;
    until W2 >= 0;
    Result := Result + 6;
  finally
    WriteLn('c187.9');
  end;
end;
procedure C187;
var V {:Integer};
begin
  WriteLn('case 187');
  try
    V := C187F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C187F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C187F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C188F0(N: Integer): Integer; forward;
function C188F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  C188F0(N - 2);
  try
    if C188F0(N - 1) > 3 then WriteLn('c188.1');
  except
    WriteLn('c188.4');
    if N < 4 then raise Exception.Create('c188.2');
    WriteLn('c188.3 ', N);
  end;
  Result := Result + 4;
end;
procedure C188;
var V {:Integer};
begin
  WriteLn('case 188');
  try
    V := C188F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C189F0(N: Integer): Integer; forward;
//fpc: procedure C189P1(N: Integer); forward;
//fpc: function C189F2(N: Integer): Integer; forward;
function C189F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  try
    if Result < 2 then begin Result := 31; Exit; end;
  except
    on E: Exception do begin
      WriteLn('c189.3 ', E.Message);
      try
        W3 := 0;
        while W3 < 2 do begin
          W3 := W3 + 1;
          C189P1(N - 1);
          if N = 0 then raise Exception.Create('c189.1');
        end;
      finally
        WriteLn('c189.2');
      end;
    end;
  end;
  if N > 0 then Exit;
end;
procedure C189P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c189.4 base'); Exit; end;
  try
    V := C189F0(N) + 0;
    WriteLn('c189.5 ', V);
    for L2 := 1 to 2 do begin
      if N <> 0 then Continue;
    end;
  finally
    WriteLn('c189.6');
    C189P1(N - 2);
  end;
  try
    try
      try
        if N = 1 then raise Exception.Create('c189.7');
      finally
        WriteLn('c189.8');
        if N < 0 then raise Exception.Create('c189.9');
      end;
      for L3 := 0 to 1 do begin
        WriteLn('c189.10 ', N);
        if N < 1 then Continue;
      end;
    except
      on E: Exception do begin
        WriteLn('c189.11 ', E.Message);
      end;
    end;
    try
      Exit;
    except
      WriteLn('c189.13');
      WriteLn('c189.12 ', N);
    end;
  except
    on E: Exception do begin
      WriteLn('c189.16 ', E.Message);
      WriteLn('c189.14 ', N);
      try
        if N = 1 then Exit;
      finally
        WriteLn('c189.15');
      end;
    end;
  end;
  try
    try
      try
        if N = 1 then raise Exception.Create('c189.17');
        WriteLn('c189.18 ', N);
      finally
        WriteLn('c189.19');
      end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        Exit;
      end;
    finally
      WriteLn('c189.20');
    end;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      try
        WriteLn('c189.21 ', W2);
        if N <> 3 then Exit;
      finally
        WriteLn('c189.22');
      end;
      try
        if N > 0 then Break;
        WriteLn('c189.23 ', N);
      except
        WriteLn('c189.24');
      end;
    end;
  finally
    WriteLn('c189.25');
    WriteLn('c189.26');
  end;
end;
function C189F2(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    if Result <> 4 then begin Result := 90; Exit; end;
    if Result = 2 then Exit;
  end;
  if N > 1 then Exit;
end;
procedure C189;
var V {:Integer};
begin
  WriteLn('case 189');
  try
    C189P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C189F2(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C190F0(N: Integer): Integer; forward;
//fpc: function C190F1(N: Integer): Integer; forward;
function C190F0(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        V := C190F1(N - 1) + 3;
        WriteLn('c190.1 ', V);
        if Result <> 3 then begin Result := 94; Exit; end;
      except
        WriteLn('c190.2');
        if W1 > 2 then Break;
        if N <> 2 then Break;
      end;
      try
        C190F1(N - 1);
        if N = 1 then raise Exception.Create('c190.3');
      finally
        WriteLn('c190.4');
      end;
    except
      on E: Exception do begin
        WriteLn('c190.5 ', E.Message);
        if Result < 3 then begin Result := 18; Exit; end;
      end;
    end;
  until W1 >= 0;
  WriteLn('c190.6 ', N);
end;
function C190F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  for L1 := 1 to 1 do begin
    try
      try
        if Result = 1 then begin Result := 17; Exit; end;
      finally
        WriteLn('c190.7');
        Result := Result + 2;
      end;
      for L3 := 2 downto 0 do begin
        Result := Result + C190F0(N - 1);
      end;
    except
      on E: Exception do begin
        WriteLn('c190.9 ', E.Message);
        Result := Result + 3;
        if C190F0(N) > 0 then WriteLn('c190.8');
      end;
    end;
  end;
  Exit;
end;
procedure C190;
var V {:Integer};
begin
  WriteLn('case 190');
  try
    V := C190F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C190F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C190F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C191F0(N: Integer): Integer; forward;
//fpc: function C191F1(N: Integer): Integer; forward;
function C191F0(N {:Integer}) {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    if Result = 0 then Exit;
    V := C191F1(N - 2) + 1;
    WriteLn('c191.1 ', V);
  finally
    WriteLn('c191.2');
    try
      W3 := 0;
      while W3 < 2 do begin
        W3 := W3 + 1;
        Result := Result + C191F0(N - 2);
      end;
      try
        if N = 2 then raise Exception.Create('c191.3');
        if Result > 4 then raise Exception.Create('c191.4');
      finally
        WriteLn('c191.5');
        Result := Result + 4;
        WriteLn('c191.6 ', N);
      end;
    except
      on E: Exception do begin
        WriteLn('c191.7 ', E.Message);
      end;
    end;
  end;
  try
    WriteLn('c191.8 ', Result);
    if N > 1 then raise Exception.Create('c191.9');
  except
    on E: Exception do begin
      WriteLn('c191.11 ', E.Message);
      Result := Result + 2;
      WriteLn('c191.10 ', Result);
    end;
  end;
  try
    if Result = 4 then begin Result := 53; Exit; end;
    WriteLn('c191.12');
  finally
    WriteLn('c191.13');
  end;
end;
function C191F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 = 2 then raise Exception.Create('c191.14');
  until W1 >= 0;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if N < 3 then Break;
  end;
end;
procedure C191;
var V {:Integer};
begin
  WriteLn('case 191');
  try
    V := C191F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C192P0(N: Integer); forward;
procedure C192P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c192.1 base'); Exit; end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      C192P0(N - 2);
    until W2 >= 1;
  end;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      C192P0(N - 2);
    finally
      WriteLn('c192.2');
      try
        WriteLn('c192.3 ', N);
        if N <> 0 then raise Exception.Create('c192.4');
      except
        on E: Exception do begin
          WriteLn('c192.6 ', E.Message);
          if N < 2 then raise;
          WriteLn('c192.5 ', W1);
        end;
      end;
      for L3 := 1 to 1 do begin
        if N = 2 then Break;
      end;
    end;
  end;
  if N = 1 then Exit;
end;
procedure C192;
var V {:Integer};
begin
  WriteLn('case 192');
  try
    C192P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C192P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C193P0(N: Integer); forward;
//fpc: function C193F1(N: Integer): Integer; forward;
//fpc: procedure C193P2(N: Integer); forward;
procedure C193P0(N {:Integer});
var V {:Integer};
begin
  if N = 3 then raise Exception.Create('c193.1');
  if N <> 0 then Exit;
  try
    if N < 2 then Exit;
    try
      if N > 3 then Exit;
      V := C193F1(N - 2) + 3;
      WriteLn('c193.2 ', V);
    finally
      WriteLn('c193.3');
      try
        V := C193F1(N - 1) + 2;
        WriteLn('c193.4 ', V);
        WriteLn('c193.5 ', N);
      finally
        WriteLn('c193.6');
        WriteLn('c193.7');
      end;
      try
        if N < 0 then raise Exception.Create('c193.8');
        WriteLn('c193.9');
      except
        on E: Exception do begin
          WriteLn('c193.10 ', E.Message);
        end;
      end;
    end;
  except
    WriteLn('c193.15');
    try
      try
        if N = 1 then Exit;
        WriteLn('c193.11');
      except
        on E: Exception do begin
          WriteLn('c193.13 ', E.Message);
          WriteLn('c193.12');
        end;
      end;
    except
      WriteLn('c193.14');
    end;
  end;
end;
function C193F1(N {:Integer}) {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  if Result < 4 then Exit;
  try
    if Result > 2 then raise Exception.Create('c193.16');
  finally
    WriteLn('c193.17');
    if N <> 4 then raise Exception.Create('c193.18');
    C193P0(N - 1);
  end;
end;
procedure C193P2(N {:Integer});
var L1 {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  V := C193F1(N - 1) + 2;
  WriteLn('c193.19 ', V);
  for L1 := 0 downto 1 do begin
    try
      WriteLn('c193.20 ', N);
    finally
      WriteLn('c193.21');
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if W3 <> 1 then raise Exception.Create('c193.22');
      end;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        if L1 > 0 then Continue;
        if L1 = 4 then raise Exception.Create('c193.23');
      end;
    end;
  end;
end;
procedure C193;
var V {:Integer};
begin
  WriteLn('case 193');
  try
    V := C193F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C194F0(N: Integer): Integer; forward;
//fpc: procedure C194P1(N: Integer); forward;
function C194F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    V := C194F0(N - 2) + 0;
    WriteLn('c194.1 ', V);
  finally
    WriteLn('c194.2');
    Result := Result + 9;
  end;
  V := C194F0(N - 2) + 1;
  WriteLn('c194.3 ', V);
  if Result > 4 then raise Exception.Create('c194.4');
end;
procedure C194P1(N {:Integer});
var L3 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c194.5 base'); Exit; end;
  try
    C194P1(N - 2);
    try
      WriteLn('c194.6');
    finally
      WriteLn('c194.7');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c194.8');
        C194F0(N - 1);
      until W3 >= 2;
    end;
  except
    WriteLn('c194.16');
    try
      for L3 := 1 to 0 do begin
        if L3 <> 2 then Continue;
      end;
    finally
      WriteLn('c194.9');
      try
        if N > 2 then raise Exception.Create('c194.10');
      finally
        WriteLn('c194.11');
        WriteLn('c194.12');
      end;
    end;
    try
      for L3 := 0 to 2 do begin
        WriteLn('c194.13');
      end;
    except
      on E: Exception do begin
        WriteLn('c194.15 ', E.Message);
        for L3 := 0 to 3 do begin
          if L3 > 1 then Continue;
        end;
        WriteLn('c194.14 ', N);
      end;
    end;
  end;
  if N <> 4 then Exit;
end;
procedure C194;
var V {:Integer};
begin
  WriteLn('case 194');
  try
    C194P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C194F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C194P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C195F0(N: Integer): Integer; forward;
//fpc: function C195F1(N: Integer): Integer; forward;
function C195F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  if C195F1(N - 1) > 0 then WriteLn('c195.1');
  V := C195F0(N - 2) + 2;
  WriteLn('c195.2 ', V);
  try
    Result := Result + 9;
  except
    WriteLn('c195.3');
  end;
end;
function C195F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      W3 := 0;
      while W3 < 3 do begin
        W3 := W3 + 1;
        Result := Result + C195F1(N - 1);
      end;
    except
      on E: Exception do begin
        WriteLn('c195.6 ', E.Message);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N > 0 then Break;
          if N > 0 then Break;
        until W3 >= 1;
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          WriteLn('c195.4 ', N);
          if C195F1(N - 1) > 3 then WriteLn('c195.5');
        end;
      end;
    end;
  until W1 >= 2;
  try
    try
      try
        if N > 1 then Exit;
        Result := Result + 8;
      except
        on E: Exception do begin
          WriteLn('c195.8 ', E.Message);
          if Result = 3 then raise Exception.Create('c195.7');
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c195.9 ', E.Message);
        if N < 3 then begin Result := 50; Exit; end;
      end;
    end;
  finally
    WriteLn('c195.10');
    try
      try
        if Result <> 4 then raise Exception.Create('c195.11');
      finally
        WriteLn('c195.12');
        if Result > 1 then raise Exception.Create('c195.13');
        WriteLn('c195.14');
      end;
    finally
      WriteLn('c195.15');
    end;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c195.16 ', N);
      until W3 >= 2;
      try
        WriteLn('c195.17 ', N);
        WriteLn('c195.18 ', Result);
      except
        on E: Exception do begin
          WriteLn('c195.21 ', E.Message);
          WriteLn('c195.19 ', Result);
          WriteLn('c195.20 ', Result);
        end;
      end;
    except
      on E: Exception do begin
        WriteLn('c195.22 ', E.Message);
        Result := Result + 4;
      end;
    end;
  end;
  try
    if Result < 1 then begin Result := 41; Exit; end;
    try
      try
        if Result > 0 then Exit;
      finally
        WriteLn('c195.23');
        WriteLn('c195.24 ', Result);
        WriteLn('c195.25');
      end;
    finally
      WriteLn('c195.26');
      if Result < 2 then raise Exception.Create('c195.27');
      if N = 1 then raise Exception.Create('c195.28');
    end;
  except
    WriteLn('c195.35');
    try
      try
        WriteLn('c195.29 ', Result);
        WriteLn('c195.30 ', N);
      except
        on E: Exception do begin
          WriteLn('c195.31 ', E.Message);
          if N > 3 then raise;
          Result := Result + 3;
        end;
      end;
      for L3 := 0 to 2 do begin
        WriteLn('c195.32 ', L3);
        if Result > 1 then Continue;
      end;
    finally
      WriteLn('c195.33');
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c195.34');
    until W2 >= 0;
  end;
end;
procedure C195;
var V {:Integer};
begin
  WriteLn('case 195');
  try
    V := C195F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C196F0(N: Integer): Integer; forward;
//fpc: function C196F1(N: Integer): Integer; forward;
function C196F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      try
        if N > 2 then raise Exception.Create('c196.1');
        C196F0(N - 1);
      finally
        WriteLn('c196.2');
        V := C196F1(N - 2) + 0;
        WriteLn('c196.3 ', V);
      end;
    except
      on E: Exception do begin
        WriteLn('c196.6 ', E.Message);
        Exit;
        try
          WriteLn('c196.4 ', Result);
        except
          on E: Exception do begin
            WriteLn('c196.5 ', E.Message);
            if N <> 1 then Exit;
          end;
        end;
      end;
    end;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if Result <> 2 then begin Result := 75; Exit; end;
      WriteLn('c196.7');
    until W2 >= 0;
  except
    WriteLn('c196.8');
  end;
  for L1 := 1 to 3 do begin
    if Result < 2 then raise Exception.Create('c196.9');
  end;
  WriteLn('c196.10 ', N);
end;
function C196F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var L3 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    try
      if N > 3 then Exit;
      for L3 := 1 to 1 do begin
        if L3 > 1 then raise Exception.Create('c196.11');
      end;
    except
      on E: Exception do begin
        WriteLn('c196.12 ', E.Message);
      end;
    end;
  except
    on E: Exception do begin
      WriteLn('c196.15 ', E.Message);
      if N > 0 then raise Exception.Create('c196.13');
      WriteLn('c196.14 ', N);
    end;
  end;
  try
    try
      Exit;
    finally
      WriteLn('c196.16');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        Result := Result + 4;
        if N <> 0 then Continue;
      until W3 >= 1;
    end;
  finally
    WriteLn('c196.17');
    if C196F0(N) > 3 then WriteLn('c196.18');
  end;
  for L1 := 1 to 1 do begin
    try
      Result := Result + 2;
    except
      WriteLn('c196.20');
      try
        Result := Result + C196F0(N);
      except
        on E: Exception do begin
          WriteLn('c196.19 ', E.Message);
          if L1 = 3 then Exit;
        end;
      end;
    end;
    if L1 > 2 then Continue;
  end;
end;
procedure C196;
var V {:Integer};
begin
  WriteLn('case 196');
  try
    V := C196F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C197F0(N: Integer): Integer; forward;
//fpc: function C197F1(N: Integer): Integer; forward;
//fpc: function C197F2(N: Integer): Integer; forward;
function C197F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    if Result < 2 then Exit;
    for L2 := 1 downto 0 do begin
      if Result > 3 then raise Exception.Create('c197.1');
    end;
  except
    on E: Exception do begin
      WriteLn('c197.6 ', E.Message);
      WriteLn('c197.2');
      try
        Result := Result + 7;
        if N > 1 then begin Result := 10; Exit; end;
      except
        WriteLn('c197.5');
        try
          if Result < 2 then raise Exception.Create('c197.3');
          Result := Result + 8;
        finally
          WriteLn('c197.4');
          Result := Result + C197F0(N - 2);
          C197F1(N - 2);
        end;
        if Result <> 3 then Exit;
      end;
    end;
  end;
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      if Result > 0 then Break;
    except
      on E: Exception do begin
        WriteLn('c197.9 ', E.Message);
        if N > 4 then raise Exception.Create('c197.7');
        for L3 := 0 to 1 do begin
          if L3 = 4 then Exit;
          WriteLn('c197.8 ', W1);
        end;
      end;
    end;
  end;
end;
function C197F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  WriteLn('c197.10 ', Result);
  try
    Result := Result + 1;
    Result := Result + 8;
  finally
    WriteLn('c197.11');
  end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    while W2 < 1 do begin
      W2 := W2 + 1;
      Result := Result + 9;
      if Result <> 2 then Continue;
    end;
    for L2 := 1 to 1 do begin
      try
        Result := Result + 2;
        if L2 <> 4 then Continue;
      finally
        WriteLn('c197.12');
      end;
      try
        WriteLn('c197.13 ', L2);
        V := C197F2(N - 2) + 2;
        WriteLn('c197.14 ', V);
      except
        on E: Exception do begin
          WriteLn('c197.16 ', E.Message);
          V := C197F0(N - 1) + 2;
          WriteLn('c197.15 ', V);
        end;
      end;
    end;
  until W1 >= 0;
end;
function C197F2(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    Result := Result + 8;
    V := C197F2(N - 2) + 3;
    WriteLn('c197.17 ', V);
  end;
  if C197F0(N - 1) > 3 then WriteLn('c197.18');
end;
procedure C197;
var V {:Integer};
begin
  WriteLn('case 197');
  try
    V := C197F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C197F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C197F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: function C198F0(N: Integer): Integer; forward;
//fpc: procedure C198P1(N: Integer); forward;
function C198F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  C198F0(N - 1);
  if Result > 2 then raise Exception.Create('c198.1');
  if Result = 3 then begin Result := 65; Exit; end;
end;
procedure C198P1(N {:Integer});
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  V := 2 * C198F0(N);
  WriteLn('c198.2 ', V);
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if W1 <> 4 then Exit;
  end;
end;
procedure C198;
var V {:Integer};
begin
  WriteLn('case 198');
  try
    V := C198F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C199P0(N: Integer); forward;
//fpc: procedure C199P1(N: Integer); forward;
//fpc: function C199F2(N: Integer): Integer; forward;
procedure C199P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c199.1 base'); Exit; end;
  C199P0(N - 1);
  for L1 := 0 to 3 do begin
    if N = 3 then Break;
  end;
  if N = 4 then raise Exception.Create('c199.2');
end;
procedure C199P1(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c199.3 base'); Exit; end;
  WriteLn('c199.4');
  try
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      C199P0(N);
    end;
  except
    on E: Exception do begin
      WriteLn('c199.6 ', E.Message);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if W2 < 2 then Continue;
        if W2 <> 1 then raise Exception.Create('c199.5');
      until W2 >= 0;
    end;
  end;
  for L1 := 0 downto 0 do begin
    if L1 = 2 then raise Exception.Create('c199.7');
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        C199P0(N);
      until W3 >= 0;
    finally
      WriteLn('c199.8');
      for L3 := 1 to 3 do begin
        if L1 > 2 then Continue;
      end;
      for L3 := 1 to 1 do begin
        if L3 > 3 then Break;
      end;
    end;
  end;
end;
function C199F2(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    if Result = 2 then Break;
    if W1 < 3 then raise Exception.Create('c199.9');
  end;
  C199P1(N);
end;
procedure C199;
var V {:Integer};
begin
  WriteLn('case 199');
  try
    C199P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
//fpc: procedure C200P0(N: Integer); forward;
//fpc: procedure C200P1(N: Integer); forward;
procedure C200P0(N {:Integer});
begin
  if N <> 1 then raise Exception.Create('c200.1');
  C200P1(N - 1);
  C200P1(N - 1);
end;
procedure C200P1(N {:Integer});
begin
  if N <= 0 then Exit;
  if N = 0 then raise Exception.Create('c200.2');
  WriteLn('c200.3 ', N);
end;
procedure C200;
var V {:Integer};
begin
  WriteLn('case 200');
  try
    C200P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C200P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C200P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
end;
begin
  C151;
  C152;
  C153;
  C154;
  C155;
  C156;
  C157;
  C158;
  C159;
  C160;
  C161;
  C162;
  C163;
  C164;
  C165;
  C166;
  C167;
  C168;
  C169;
  C170;
  C171;
  C172;
  C173;
  C174;
  C175;
  C176;
  C177;
  C178;
  C179;
  C180;
  C181;
  C182;
  C183;
  C184;
  C185;
  C186;
  C187;
  C188;
  C189;
  C190;
  C191;
  C192;
  C193;
  C194;
  C195;
  C196;
  C197;
  C198;
  C199;
  C200;
end;
