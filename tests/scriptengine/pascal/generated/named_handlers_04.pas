uses SysUtils;
var E {:Integer};
var X {:Integer};
//fpc: procedure C151P0(N: Integer); forward;
//fpc: procedure C151P1(N: Integer); forward;
procedure C151P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c151.1 base'); Exit; end;
  for L1 := 1 to 2 do begin
    WriteLn('c151.2 ', X);
    if L1 < 4 then Exit;
  end;
  WriteLn('c151.3', ' E=', E, ' X=', X);
  X := X + 5;
end;
procedure C151P1(N {:Integer});
var L2 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c151.4 base'); Exit; end;
  try
    try
      for L2 := 1 to 2 do begin
        try
          if L2 > 1 then Break;
          C151P0(N);
          if N < 0 then raise Exception.Create('c151.5');
        except
          on X: Exception do begin
            WriteLn('c151.6 ', X.Message);
            if N <> 2 then Exit;
            Break;
          end;
        end;
        WriteLn('c151.7', ' E=', E, ' X=', X);
      end;
      WriteLn('c151.8', ' E=', E, ' X=', X);
      C151P1(N - 1);
      if X = 0 then raise Exception.Create('c151.9');
    except
      on E: Exception do begin
        WriteLn('c151.13 ', E.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          try
            if N = 3 then Continue;
            if N < 2 then Continue;
          finally
            WriteLn('c151.10', ' X=', X);
          end;
        until W2 >= 2;
        WriteLn('c151.11', ' X=', X);
        WriteLn('c151.12');
        if N < 0 then Exit;
      end;
    end;
    WriteLn('c151.14', ' E=', E, ' X=', X);
    WriteLn('c151.15 ', X);
    E := E + 2;
  finally
    WriteLn('c151.16', ' E=', E, ' X=', X);
  end;
end;
procedure C151;
var V {:Integer};
begin
  WriteLn('case 151');
  E := 0; X := 0;
  try
    C151P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C152P0(N: Integer); forward;
//fpc: procedure C152P1(N: Integer); forward;
//fpc: function C152F2(N: Integer): Integer; forward;
procedure C152P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c152.1 base'); Exit; end;
  X := X + 9;
  WriteLn('c152.2 ', X);
end;
procedure C152P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c152.3 base'); Exit; end;
  WriteLn('c152.4');
  if C152F2(N - 2) > 3 then WriteLn('c152.5');
end;
function C152F2(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    C152F2(N - 1);
    if E = 0 then raise Exception.Create('c152.6');
  finally
    WriteLn('c152.7', ' E=', E, ' X=', X);
  end;
end;
procedure C152;
var V {:Integer};
begin
  WriteLn('case 152');
  E := 0; X := 0;
  try
    C152P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C152F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C152F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C153P0(N: Integer); forward;
procedure C153P0(N {:Integer});
var L1 {:Integer};
begin
  if N <= 0 then Exit;
  for L1 := 0 downto 0 do begin
    if N <> 4 then raise Exception.Create('c153.1');
    try
      try
        if L1 > 0 then Exit;
        if E < 1 then Continue;
      finally
        WriteLn('c153.2', ' E=', E, ' X=', X);
        X := X + 2;
        if X = 4 then raise Exception.Create('c153.3');
      end;
    finally
      WriteLn('c153.4', ' E=', E, ' X=', X);
      if N <> 3 then raise Exception.Create('c153.5');
    end;
  end;
  WriteLn('c153.6', ' E=', E, ' X=', X);
  C153P0(N - 1);
end;
procedure C153;
var V {:Integer};
begin
  WriteLn('case 153');
  E := 0; X := 0;
  try
    C153P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C153P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C153P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C154P0(N: Integer); forward;
procedure C154P0(N {:Integer});
var L1 {:Integer};
var W3 {:Integer};
begin
  try
    for L1 := 1 downto 0 do begin
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if L1 = 1 then Exit;
        until W3 >= 3;
        WriteLn('c154.1', ' E=', E, ' X=', X);
        try
          E := E + 1;
          if L1 < 2 then raise Exception.Create('c154.2');
        except
          on E: Exception do begin
            WriteLn('c154.3 ', E.Message);
          end;
        end;
        WriteLn('c154.4', ' E=', E, ' X=', X);
      finally
        WriteLn('c154.5', ' E=', E, ' X=', X);
        X := X + 5;
      end;
      if X < 0 then Exit;
    end;
    WriteLn('c154.6', ' E=', E, ' X=', X);
    Exit;
  finally
    WriteLn('c154.7', ' E=', E, ' X=', X);
  end;
end;
procedure C154;
var V {:Integer};
begin
  WriteLn('case 154');
  E := 0; X := 0;
  try
    C154P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C154P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C154P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C155F0(N: Integer): Integer; forward;
function C155F0(N {:Integer}) {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  X := X + 9;
  try
    if Result < 1 then Exit;
    raise Exception.Create('c155.1');
  except
    on E: Exception do begin
      WriteLn('c155.2 ', E.Message);
    end;
  end;
  WriteLn('c155.3', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if X = 2 then Continue;
      if E = 1 then raise Exception.Create('c155.4');
    except
      on X: Exception do begin
        WriteLn('c155.5 ', X.Message);
        if N < 1 then begin Result := 16; Exit; end;
        if W1 < 2 then Break;
      end;
    end;
    WriteLn('c155.6', ' E=', E, ' X=', X);
    for L2 := 1 to 0 do begin
      if Result < 3 then raise Exception.Create('c155.7');
      try
        if Result < 3 then raise Exception.Create('c155.8');
      finally
        WriteLn('c155.9', ' E=', E, ' X=', X);
        WriteLn('c155.10 ', L2);
      end;
    end;
    WriteLn('c155.11', ' E=', E, ' X=', X);
  until W1 >= 1;
  WriteLn('c155.12', ' E=', E, ' X=', X);
end;
procedure C155;
var V {:Integer};
begin
  WriteLn('case 155');
  E := 0; X := 0;
  try
    V := C155F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C155F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C155F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C156P0(N: Integer); forward;
procedure C156P0(N {:Integer});
var W1 {:Integer};
var W3 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c156.1 ', W3);
        X := X + 5;
      until W3 >= 2;
      WriteLn('c156.2', ' E=', E, ' X=', X);
      if N = 1 then raise Exception.Create('c156.3');
    except
      on E: Exception do begin
        WriteLn('c156.4 ', E.Message);
        X := X + 2;
        if X < 4 then Exit;
      end;
    end;
    WriteLn('c156.5', ' E=', E, ' X=', X);
  end;
  WriteLn('c156.6', ' E=', E, ' X=', X);
  if N > 3 then raise Exception.Create('c156.7');
end;
procedure C156;
var V {:Integer};
begin
  WriteLn('case 156');
  E := 0; X := 0;
  try
    C156P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C156P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C156P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C157P0(N: Integer); forward;
procedure C157P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  if N <> 2 then raise Exception.Create('c157.1');
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    for L2 := 1 downto 1 do begin
      try
        WriteLn('c157.2 ', X);
        C157P0(N - 1);
        raise Exception.Create('c157.3');
      except
        on E: Exception do begin
          WriteLn('c157.6 ', E.Message);
          WriteLn('c157.4 ', L2);
          raise Exception.Create('c157.5');
        end;
      end;
      WriteLn('c157.7', ' E=', E, ' X=', X);
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        WriteLn('c157.8');
        WriteLn('c157.9 ', L2);
      end;
      WriteLn('c157.10', ' E=', E, ' X=', X);
    end;
    WriteLn('c157.11', ' E=', E, ' X=', X);
    if E > 3 then Continue;
  end;
  WriteLn('c157.12', ' E=', E, ' X=', X);
end;
procedure C157;
var V {:Integer};
begin
  WriteLn('case 157');
  E := 0; X := 0;
  try
    C157P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C157P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C158P0(N: Integer); forward;
//fpc: procedure C158P1(N: Integer); forward;
//fpc: procedure C158P2(N: Integer); forward;
procedure C158P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      for L3 := 1 to 2 do begin
        if W1 <> 4 then Exit;
      end;
      WriteLn('c158.1', ' E=', E, ' X=', X);
      E := E + 6;
      raise Exception.Create('c158.2');
    except
      on E: Exception do begin
        WriteLn('c158.3 ', E.Message);
      end;
    end;
    WriteLn('c158.4', ' E=', E, ' X=', X);
  end;
  WriteLn('c158.5', ' E=', E, ' X=', X);
  try
    E := E + 5;
    if X < 1 then Exit;
  finally
    WriteLn('c158.6', ' E=', E, ' X=', X);
  end;
end;
procedure C158P1(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c158.7 base'); Exit; end;
  try
    try
      E := E + 4;
      try
        C158P0(N - 1);
        X := X + 4;
        raise Exception.Create('c158.8');
      except
        on E: Exception do begin
          WriteLn('c158.9 ', E.Message);
          if N > 4 then raise;
          Exit;
          raise;
        end;
      end;
      WriteLn('c158.10', ' E=', E, ' X=', X);
    finally
      WriteLn('c158.11', ' E=', E, ' X=', X);
    end;
    if E < 0 then raise Exception.Create('c158.12');
  except
    on E: Exception do begin
      WriteLn('c158.14 ', E.Message);
      if X < 2 then raise Exception.Create('c158.13');
    end;
  end;
  WriteLn('c158.15', ' E=', E, ' X=', X);
  try
    if E = 2 then Exit;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if W2 < 4 then Continue;
        if W2 > 4 then raise Exception.Create('c158.16');
      except
        on E: Exception do begin
          WriteLn('c158.17 ', E.Message);
          X := X + 9;
          if N < 3 then Exit;
          Exit;
        end;
      end;
      WriteLn('c158.18', ' E=', E, ' X=', X);
    until W2 >= 3;
    WriteLn('c158.19', ' E=', E, ' X=', X);
  finally
    WriteLn('c158.20', ' E=', E, ' X=', X);
  end;
end;
procedure C158P2(N {:Integer});
begin
  if N <= 0 then Exit;
  C158P0(N);
  E := E + 6;
  C158P2(N - 1);
end;
procedure C158;
var V {:Integer};
begin
  WriteLn('case 158');
  E := 0; X := 0;
  try
    C158P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C158P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C159F0(N: Integer): Integer; forward;
//fpc: procedure C159P1(N: Integer); forward;
//fpc: function C159F2(N: Integer): Integer; forward;
function C159F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if X = 3 then Exit;
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      if W1 = 2 then Break;
    end;
    WriteLn('c159.1', ' E=', E, ' X=', X);
  finally
    WriteLn('c159.2', ' E=', E, ' X=', X);
  end;
end;
procedure C159P1(N {:Integer});
var L1 {:Integer};
var V {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  for L1 := 1 to 3 do begin
    try
      W3 := 0;
      repeat
        W3 := W3 + 1;
        X := X + 4;
      until W3 >= 0;
      WriteLn('c159.3', ' E=', E, ' X=', X);
      V := C159F0(N) + 0;
      WriteLn('c159.4 ', V);
      raise Exception.Create('c159.5');
    except
      on X: Exception do begin
        WriteLn('c159.6 ', X.Message);
        if N < 1 then Continue;
      end;
    end;
    WriteLn('c159.7', ' E=', E, ' X=', X);
    if L1 <> 4 then Exit;
  end;
  WriteLn('c159.8', ' E=', E, ' X=', X);
  try
    E := E + 2;
    if C159F0(N) > 1 then WriteLn('c159.9');
  finally
    WriteLn('c159.10', ' E=', E, ' X=', X);
    X := X + 5;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      WriteLn('c159.11 ', X);
    until W2 >= 0;
    WriteLn('c159.12', ' E=', E, ' X=', X);
  end;
  X := X + 6;
end;
function C159F2(N {:Integer}) {:Integer};
begin
  Result := 1;
  try
    E := E + 1;
    X := X + 4;
    if X = 0 then raise Exception.Create('c159.13');
  finally
    WriteLn('c159.14', ' E=', E, ' X=', X);
  end;
end;
procedure C159;
var V {:Integer};
begin
  WriteLn('case 159');
  E := 0; X := 0;
  try
    C159P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C160P0(N: Integer); forward;
//fpc: procedure C160P1(N: Integer); forward;
procedure C160P0(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c160.1 base'); Exit; end;
  try
    for L1 := 0 to 3 do begin
      E := E + 1;
      WriteLn('c160.2 ', X);
    end;
    WriteLn('c160.3', ' E=', E, ' X=', X);
    try
      try
        E := E + 5;
        if X = 1 then raise Exception.Create('c160.4');
      finally
        WriteLn('c160.5', ' E=', E, ' X=', X);
        try
          if X <> 0 then raise Exception.Create('c160.6');
          raise Exception.Create('c160.7');
        except
          on X: Exception do begin
            WriteLn('c160.8 ', X.Message);
          end;
        end;
        WriteLn('c160.9', ' E=', E, ' X=', X);
        try
          X := X + 6;
          if N > 4 then raise Exception.Create('c160.10');
        finally
          WriteLn('c160.11', ' E=', E, ' X=', X);
          E := E + 8;
        end;
      end;
    finally
      WriteLn('c160.12', ' E=', E, ' X=', X);
      try
        E := E + 7;
        X := X + 7;
      finally
        WriteLn('c160.13', ' E=', E, ' X=', X);
        for L3 := 1 to 0 do begin
          if E > 2 then raise Exception.Create('c160.14');
          C160P1(N - 2);
        end;
        WriteLn('c160.15', ' E=', E, ' X=', X);
        C160P1(N - 2);
      end;
    end;
    for L1 := 1 to 0 do begin
      if X = 3 then Continue;
    end;
    WriteLn('c160.16', ' E=', E, ' X=', X);
  finally
    WriteLn('c160.17', ' E=', E, ' X=', X);
  end;
end;
procedure C160P1(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c160.18 base'); Exit; end;
  if N > 3 then Exit;
  X := X + 4;
end;
procedure C160;
var V {:Integer};
begin
  WriteLn('case 160');
  E := 0; X := 0;
  try
    C160P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C161F0(N: Integer): Integer; forward;
//fpc: function C161F1(N: Integer): Integer; forward;
function C161F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    Result := Result + 9;
    if N > 3 then begin Result := 21; Exit; end;
  finally
    WriteLn('c161.1', ' E=', E, ' X=', X);
  end;
end;
function C161F1(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    if X < 1 then Exit;
    WriteLn('c161.2 ', E);
  finally
    WriteLn('c161.3', ' E=', E, ' X=', X);
  end;
end;
procedure C161;
var V {:Integer};
begin
  WriteLn('case 161');
  E := 0; X := 0;
  try
    V := C161F1(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C162P0(N: Integer); forward;
procedure C162P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c162.1 base'); Exit; end;
  try
    if N = 2 then Exit;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        try
          X := X + 4;
          if X < 2 then Exit;
          raise Exception.Create('c162.2');
        except
          on E: Exception do begin
            WriteLn('c162.4 ', E.Message);
            if X < 2 then raise Exception.Create('c162.3');
            if N < 3 then Exit;
            if X <> 2 then Break;
          end;
        end;
        WriteLn('c162.5', ' E=', E, ' X=', X);
      except
        on E: Exception do begin
          WriteLn('c162.6 ', E.Message);
          raise;
        end;
      end;
      WriteLn('c162.7', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c162.8', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        X := X + 4;
        if W1 <> 0 then raise Exception.Create('c162.9');
      except
        on X: Exception do begin
          WriteLn('c162.10 ', X.Message);
          Exit;
        end;
      end;
      WriteLn('c162.11', ' E=', E, ' X=', X);
    until W1 >= 3;
    WriteLn('c162.12', ' E=', E, ' X=', X);
  finally
    WriteLn('c162.13', ' E=', E, ' X=', X);
  end;
end;
procedure C162;
var V {:Integer};
begin
  WriteLn('case 162');
  E := 0; X := 0;
  try
    C162P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C162P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C162P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C163P0(N: Integer); forward;
//fpc: function C163F1(N: Integer): Integer; forward;
procedure C163P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      E := E + 2;
      raise Exception.Create('c163.1');
    except
      on E: Exception do begin
        WriteLn('c163.2 ', E.Message);
        if W1 > 3 then Exit;
      end;
    end;
    WriteLn('c163.3', ' E=', E, ' X=', X);
    for L2 := 1 to 3 do begin
      try
        if X > 0 then raise Exception.Create('c163.4');
        if L2 <> 3 then raise Exception.Create('c163.5');
      except
        on E: Exception do begin
          WriteLn('c163.7 ', E.Message);
          X := X + 2;
          if X <> 2 then raise Exception.Create('c163.6');
          Break;
        end;
      end;
      WriteLn('c163.8', ' E=', E, ' X=', X);
    end;
    WriteLn('c163.9', ' E=', E, ' X=', X);
  end;
  WriteLn('c163.10', ' E=', E, ' X=', X);
  if N <> 0 then raise Exception.Create('c163.11');
  if X > 4 then Exit;
end;
function C163F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 3;
  if N <> 0 then begin Result := 39; Exit; end;
  for L1 := 1 to 3 do begin
    try
      Exit;
      Exit;
    finally
      WriteLn('c163.12', ' E=', E, ' X=', X);
      try
        C163P0(N - 1);
        C163P0(N - 1);
      except
        on X: Exception do begin
          WriteLn('c163.14 ', X.Message);
          Result := Result + 8;
          WriteLn('c163.13');
          if N <> 3 then raise;
        end;
      end;
      WriteLn('c163.15', ' E=', E, ' X=', X);
    end;
  end;
  WriteLn('c163.16', ' E=', E, ' X=', X);
  if E > 4 then Exit;
end;
procedure C163;
var V {:Integer};
begin
  WriteLn('case 163');
  E := 0; X := 0;
  try
    C163P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C164F0(N: Integer): Integer; forward;
//fpc: function C164F1(N: Integer): Integer; forward;
//fpc: procedure C164P2(N: Integer); forward;
function C164F0(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    try
      C164F0(N - 2);
      try
        Result := Result + 7;
      finally
        WriteLn('c164.1', ' E=', E, ' X=', X);
        C164P2(N - 1);
        if E > 1 then raise Exception.Create('c164.2');
      end;
    finally
      WriteLn('c164.3', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          Result := Result + 7;
        except
          on E: Exception do begin
            WriteLn('c164.6 ', E.Message);
            WriteLn('c164.4 ', Result);
            WriteLn('c164.5 ', N);
            if W2 <> 4 then Break;
          end;
        end;
        WriteLn('c164.7', ' E=', E, ' X=', X);
      end;
      WriteLn('c164.8', ' E=', E, ' X=', X);
    end;
    Exit;
    WriteLn('c164.9 ', X);
  finally
    WriteLn('c164.10', ' E=', E, ' X=', X);
  end;
end;
function C164F1(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 3;
  E := E + 8;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      if E < 2 then Break;
      try
        if N = 4 then Continue;
        if C164F0(N) > 1 then WriteLn('c164.11');
        raise Exception.Create('c164.12');
      except
        on X: Exception do begin
          WriteLn('c164.13 ', X.Message);
          E := E + 1;
          if E <> 4 then raise;
        end;
      end;
      WriteLn('c164.14', ' E=', E, ' X=', X);
      if W1 <> 2 then raise Exception.Create('c164.15');
    except
      WriteLn('c164.19');
      try
        if Result = 0 then Continue;
        if W1 <> 4 then Continue;
        raise Exception.Create('c164.16');
      except
        on X: Exception do begin
          WriteLn('c164.17 ', X.Message);
          if N <> 3 then Exit;
        end;
      end;
      WriteLn('c164.18', ' X=', X);
      X := X + 4;
    end;
    WriteLn('c164.20', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c164.21', ' E=', E, ' X=', X);
end;
procedure C164P2(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    C164P2(N - 2);
    C164P2(N - 1);
  finally
    WriteLn('c164.22', ' E=', E, ' X=', X);
  end;
end;
procedure C164;
var V {:Integer};
begin
  WriteLn('case 164');
  E := 0; X := 0;
  try
    C164P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C164F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C164P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C165F0(N: Integer): Integer; forward;
//fpc: function C165F1(N: Integer): Integer; forward;
//fpc: procedure C165P2(N: Integer); forward;
function C165F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      Result := Result + 6;
    end;
    WriteLn('c165.1', ' E=', E, ' X=', X);
    Result := Result + C165F0(N - 2);
  finally
    WriteLn('c165.2', ' E=', E, ' X=', X);
  end;
end;
function C165F1(N {:Integer}) {:Integer};
begin
  Result := 1;
  X := X + 7;
  if Result = 4 then Exit;
  if E = 4 then raise Exception.Create('c165.3');
end;
procedure C165P2(N {:Integer});
var L2 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        try
          if N < 2 then Break;
          raise Exception.Create('c165.4');
        except
          on X: Exception do begin
            WriteLn('c165.6 ', X.Message);
            WriteLn('c165.5 ', W2);
            if E = 2 then Exit;
          end;
        end;
        WriteLn('c165.7', ' E=', E, ' X=', X);
      end;
      WriteLn('c165.8', ' E=', E, ' X=', X);
      if E < 3 then Exit;
    until W1 >= 2;
    WriteLn('c165.9', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      for L2 := 1 to 1 do begin
        try
          X := X + 4;
        finally
          WriteLn('c165.10', ' E=', E, ' X=', X);
          V := 3 * C165F0(N);
          WriteLn('c165.11 ', V);
        end;
        if W1 <> 3 then Exit;
      end;
      WriteLn('c165.12', ' E=', E, ' X=', X);
    end;
    WriteLn('c165.13', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        if W1 < 3 then raise Exception.Create('c165.14');
        raise Exception.Create('c165.15');
      except
        on X: Exception do begin
          WriteLn('c165.16 ', X.Message);
          Break;
        end;
      end;
      WriteLn('c165.17', ' E=', E, ' X=', X);
      V := 2 * C165F1(N);
      WriteLn('c165.18 ', V);
    until W1 >= 0;
    WriteLn('c165.19', ' E=', E, ' X=', X);
  finally
    WriteLn('c165.20', ' E=', E, ' X=', X);
  end;
end;
procedure C165;
var V {:Integer};
begin
  WriteLn('case 165');
  E := 0; X := 0;
  try
    V := C165F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C165P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C165F1(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C166F0(N: Integer): Integer; forward;
//fpc: procedure C166P1(N: Integer); forward;
function C166F0(N {:Integer}) {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    try
      try
        X := X + 5;
      except
        on E: Exception do begin
          WriteLn('c166.4 ', E.Message);
          try
            Exit;
            if Result > 3 then Exit;
          finally
            WriteLn('c166.1', ' X=', X);
          end;
          W3 := 0;
          while W3 < 3 do begin
            W3 := W3 + 1;
            WriteLn('c166.2');
          end;
          WriteLn('c166.3', ' X=', X);
          raise;
        end;
      end;
      WriteLn('c166.5', ' E=', E, ' X=', X);
      try
        E := E + 1;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          Result := Result + 4;
        until W3 >= 0;
        WriteLn('c166.6', ' E=', E, ' X=', X);
      finally
        WriteLn('c166.7', ' E=', E, ' X=', X);
        try
          C166P1(N - 2);
          X := X + 4;
        finally
          WriteLn('c166.8', ' E=', E, ' X=', X);
          X := X + 1;
          X := X + 3;
        end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          E := E + 6;
        until W3 >= 2;
        WriteLn('c166.9', ' E=', E, ' X=', X);
      end;
    except
      on X: Exception do begin
        WriteLn('c166.10 ', X.Message);
        E := E + 4;
        Result := Result + 8;
        Exit;
      end;
    end;
    WriteLn('c166.11', ' E=', E, ' X=', X);
    Result := Result + C166F0(N - 1);
    Result := Result + 5;
  finally
    WriteLn('c166.12', ' E=', E, ' X=', X);
  end;
end;
procedure C166P1(N {:Integer});
begin
  if N <= 0 then Exit;
  WriteLn('c166.13 ', N);
  X := X + 3;
  X := X + 5;
end;
procedure C166;
var V {:Integer};
begin
  WriteLn('case 166');
  E := 0; X := 0;
  try
    V := C166F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C166P1(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C167P0(N: Integer); forward;
procedure C167P0(N {:Integer});
begin
  WriteLn('c167.1');
  X := X + 2;
end;
procedure C167;
var V {:Integer};
begin
  WriteLn('case 167');
  E := 0; X := 0;
  try
    C167P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C167P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C167P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C168F0(N: Integer): Integer; forward;
//fpc: procedure C168P1(N: Integer); forward;
//fpc: procedure C168P2(N: Integer); forward;
function C168F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 5;
  C168P1(N - 2);
  try
    if Result < 1 then begin Result := 15; Exit; end;
    C168P1(N - 2);
    raise Exception.Create('c168.1');
  except
    WriteLn('c168.15');
    try
      WriteLn('c168.2 ', X);
      WriteLn('c168.3 ', N);
      if X = 0 then raise Exception.Create('c168.4');
    except
      WriteLn('c168.12');
      try
        if Result = 4 then raise Exception.Create('c168.5');
        if N < 1 then raise Exception.Create('c168.6');
        raise Exception.Create('c168.7');
      except
        on E: Exception do begin
          WriteLn('c168.10 ', E.Message);
          WriteLn('c168.8 ', Result);
          if Result < 3 then raise Exception.Create('c168.9');
        end;
      end;
      WriteLn('c168.11');
      if Result < 4 then Exit;
    end;
    WriteLn('c168.13', ' X=', X);
    raise Exception.Create('c168.14');
  end;
  WriteLn('c168.16', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    WriteLn('c168.17 ', Result);
  end;
  WriteLn('c168.18', ' E=', E, ' X=', X);
end;
procedure C168P1(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c168.19 base'); Exit; end;
  try
    W1 := 0;
    while W1 < 0 do begin
      W1 := W1 + 1;
      try
        C168P2(N - 1);
        if E > 1 then raise Exception.Create('c168.20');
      except
        on E: Exception do begin
          WriteLn('c168.24 ', E.Message);
          X := X + 6;
          try
            if N < 1 then Exit;
          except
            WriteLn('c168.22');
            raise Exception.Create('c168.21');
          end;
          WriteLn('c168.23', ' X=', X);
          Break;
        end;
      end;
      WriteLn('c168.25', ' E=', E, ' X=', X);
    end;
    WriteLn('c168.26', ' E=', E, ' X=', X);
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        if X > 3 then Continue;
        if N <> 1 then raise Exception.Create('c168.27');
      until W2 >= 2;
      WriteLn('c168.28', ' E=', E, ' X=', X);
      for L2 := 3 downto 1 do begin
        try
          C168P1(N - 1);
          if L2 > 1 then Continue;
          raise Exception.Create('c168.29');
        except
          WriteLn('c168.31');
          Exit;
          raise Exception.Create('c168.30');
        end;
        WriteLn('c168.32', ' E=', E, ' X=', X);
        try
          WriteLn('c168.33 ', L2);
        except
          on E: Exception do begin
            WriteLn('c168.34 ', E.Message);
            if W1 <> 0 then raise;
            if W1 > 2 then Exit;
          end;
        end;
        WriteLn('c168.35', ' E=', E, ' X=', X);
      end;
      WriteLn('c168.36', ' E=', E, ' X=', X);
    end;
    WriteLn('c168.37', ' E=', E, ' X=', X);
  finally
    WriteLn('c168.38', ' E=', E, ' X=', X);
  end;
end;
procedure C168P2(N {:Integer});
var L1 {:Integer};
var L3 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if X < 2 then Exit;
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      try
        V := C168F0(N) + 0;
        WriteLn('c168.39 ', V);
        if W1 > 3 then raise Exception.Create('c168.40');
        raise Exception.Create('c168.41');
      except
        on X: Exception do begin
          WriteLn('c168.42 ', X.Message);
          if N = 3 then raise;
          if E <> 2 then Continue;
          if E = 4 then Exit;
        end;
      end;
      WriteLn('c168.43', ' E=', E, ' X=', X);
      WriteLn('c168.44 ', N);
      raise Exception.Create('c168.45');
    except
      on X: Exception do begin
        WriteLn('c168.46 ', X.Message);
      end;
    end;
    WriteLn('c168.47', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      C168P1(N - 1);
      for L3 := 1 to 0 do begin
        if L3 < 1 then Break;
        E := E + 9;
      end;
      WriteLn('c168.48', ' E=', E, ' X=', X);
    until W2 >= 0;
    WriteLn('c168.49', ' E=', E, ' X=', X);
  end;
  WriteLn('c168.50', ' E=', E, ' X=', X);
  for L1 := 0 to 3 do begin
    X := X + 8;
  end;
  WriteLn('c168.51', ' E=', E, ' X=', X);
end;
procedure C168;
var V {:Integer};
begin
  WriteLn('case 168');
  E := 0; X := 0;
  try
    C168P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C168F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C168P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C169F0(N: Integer): Integer; forward;
//fpc: procedure C169P1(N: Integer); forward;
//fpc: function C169F2(N: Integer): Integer; forward;
function C169F0(N {:Integer}) {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    Result := Result + C169F0(N - 1);
    try
      if E = 0 then Exit;
      if X < 2 then raise Exception.Create('c169.1');
    except
      on E: Exception do begin
        WriteLn('c169.11 ', E.Message);
        try
          try
            Result := Result + C169F2(N - 2);
            raise Exception.Create('c169.2');
          except
            on E: Exception do begin
              WriteLn('c169.4 ', E.Message);
              raise Exception.Create('c169.3');
            end;
          end;
          WriteLn('c169.5', ' X=', X);
          raise Exception.Create('c169.6');
        except
          on E: Exception do begin
            WriteLn('c169.9 ', E.Message);
            if X <> 1 then raise;
            try
              if Result <> 4 then Exit;
            except
              on E: Exception do begin
                WriteLn('c169.7 ', E.Message);
                Exit;
                raise;
              end;
            end;
            WriteLn('c169.8', ' X=', X);
            raise;
          end;
        end;
        WriteLn('c169.10', ' X=', X);
        if X = 1 then Exit;
      end;
    end;
    WriteLn('c169.12', ' E=', E, ' X=', X);
    try
      if E > 1 then Exit;
      X := X + 1;
    finally
      WriteLn('c169.13', ' E=', E, ' X=', X);
      WriteLn('c169.14');
    end;
  finally
    WriteLn('c169.15', ' E=', E, ' X=', X);
  end;
end;
procedure C169P1(N {:Integer});
var L2 {:Integer};
begin
  E := E + 3;
  try
    E := E + 6;
  finally
    WriteLn('c169.16', ' E=', E, ' X=', X);
    for L2 := 0 to 1 do begin
      try
        if X = 2 then Break;
      finally
        WriteLn('c169.17', ' E=', E, ' X=', X);
      end;
    end;
    WriteLn('c169.18', ' E=', E, ' X=', X);
  end;
end;
function C169F2(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  C169P1(N - 1);
  Result := Result + 8;
  try
    Result := Result + 1;
  finally
    WriteLn('c169.19', ' E=', E, ' X=', X);
  end;
end;
procedure C169;
var V {:Integer};
begin
  WriteLn('case 169');
  E := 0; X := 0;
  try
    V := C169F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C169P1(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C170P0(N: Integer); forward;
//fpc: procedure C170P1(N: Integer); forward;
procedure C170P0(N {:Integer});
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  if X < 2 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        C170P0(N - 1);
        WriteLn('c170.1 ', W2);
        raise Exception.Create('c170.2');
      except
        on E: Exception do begin
          WriteLn('c170.4 ', E.Message);
          WriteLn('c170.3 ', W1);
        end;
      end;
      WriteLn('c170.5', ' E=', E, ' X=', X);
      if N <> 1 then Break;
    until W2 >= 3;
    WriteLn('c170.6', ' E=', E, ' X=', X);
    E := E + 9;
  end;
  WriteLn('c170.7', ' E=', E, ' X=', X);
  C170P0(N - 2);
end;
procedure C170P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  for L1 := 0 to 2 do begin
    if E = 1 then raise Exception.Create('c170.8');
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      try
        C170P0(N);
        if N = 4 then Exit;
        raise Exception.Create('c170.9');
      except
        on X: Exception do begin
          WriteLn('c170.10 ', X.Message);
          if E > 2 then Break;
        end;
      end;
      WriteLn('c170.11', ' E=', E, ' X=', X);
    end;
    WriteLn('c170.12', ' E=', E, ' X=', X);
  end;
  WriteLn('c170.13', ' E=', E, ' X=', X);
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        if W1 < 3 then Exit;
        if X > 0 then Break;
        raise Exception.Create('c170.14');
      except
        on E: Exception do begin
          WriteLn('c170.15 ', E.Message);
          X := X + 3;
          C170P0(N);
          Break;
        end;
      end;
      WriteLn('c170.16', ' E=', E, ' X=', X);
      if E < 2 then Break;
    except
      on E: Exception do begin
        WriteLn('c170.17 ', E.Message);
        if X > 3 then raise;
      end;
    end;
    WriteLn('c170.18', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c170.19', ' E=', E, ' X=', X);
  for L1 := 1 to 3 do begin
    try
      if X > 2 then Exit;
      raise Exception.Create('c170.20');
    except
      on E: Exception do begin
        WriteLn('c170.24 ', E.Message);
        try
          WriteLn('c170.21 ', N);
        finally
          WriteLn('c170.22', ' X=', X);
        end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if N > 1 then Continue;
        until W3 >= 2;
        WriteLn('c170.23', ' X=', X);
        if N > 1 then Exit;
      end;
    end;
    WriteLn('c170.25', ' E=', E, ' X=', X);
  end;
  WriteLn('c170.26', ' E=', E, ' X=', X);
end;
procedure C170;
var V {:Integer};
begin
  WriteLn('case 170');
  E := 0; X := 0;
  try
    C170P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C171P0(N: Integer); forward;
//fpc: procedure C171P1(N: Integer); forward;
procedure C171P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      X := X + 5;
    end;
    WriteLn('c171.1', ' E=', E, ' X=', X);
    try
      if E <> 0 then Exit;
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          C171P0(N - 1);
          WriteLn('c171.2 ', E);
          raise Exception.Create('c171.3');
        except
          on X: Exception do begin
            WriteLn('c171.5 ', X.Message);
            if N < 3 then raise Exception.Create('c171.4');
            if N = 4 then Continue;
          end;
        end;
        WriteLn('c171.6', ' E=', E, ' X=', X);
        if W2 = 1 then Exit;
      end;
      WriteLn('c171.7', ' E=', E, ' X=', X);
      raise Exception.Create('c171.8');
    except
      WriteLn('c171.14');
      for L2 := 1 to 2 do begin
        try
          if E < 0 then Break;
          if L2 < 0 then raise Exception.Create('c171.9');
          raise Exception.Create('c171.10');
        except
          on X: Exception do begin
            WriteLn('c171.11 ', X.Message);
            if N > 1 then Continue;
          end;
        end;
        WriteLn('c171.12', ' E=', E);
      end;
      WriteLn('c171.13', ' E=', E);
      if E = 3 then raise;
    end;
    WriteLn('c171.15', ' E=', E, ' X=', X);
  finally
    WriteLn('c171.16', ' E=', E, ' X=', X);
  end;
end;
procedure C171P1(N {:Integer});
var L1 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    WriteLn('c171.17 ', E);
  end;
  WriteLn('c171.18', ' E=', E, ' X=', X);
  for L1 := 2 downto 1 do begin
    Exit;
  end;
  WriteLn('c171.19', ' E=', E, ' X=', X);
end;
procedure C171;
var V {:Integer};
begin
  WriteLn('case 171');
  E := 0; X := 0;
  try
    C171P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C172P0(N: Integer); forward;
procedure C172P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    try
      if X > 1 then Exit;
    finally
      WriteLn('c172.1', ' E=', E, ' X=', X);
    end;
    try
      if E = 3 then Exit;
      if N > 1 then Exit;
      raise Exception.Create('c172.2');
    except
      on E: Exception do begin
        WriteLn('c172.3 ', E.Message);
        if N > 1 then Exit;
      end;
    end;
    WriteLn('c172.4', ' E=', E, ' X=', X);
  finally
    WriteLn('c172.5', ' E=', E, ' X=', X);
  end;
end;
procedure C172;
var V {:Integer};
begin
  WriteLn('case 172');
  E := 0; X := 0;
  try
    C172P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C172P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C172P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C173P0(N: Integer); forward;
procedure C173P0(N {:Integer});
var W2 {:Integer};
begin
  if N <= 0 then Exit;
  try
    if N > 3 then raise Exception.Create('c173.1');
    try
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          if E = 3 then Break;
          WriteLn('c173.2 ', N);
        finally
          WriteLn('c173.3', ' E=', E, ' X=', X);
          C173P0(N - 2);
        end;
        C173P0(N - 2);
      end;
      WriteLn('c173.4', ' E=', E, ' X=', X);
    finally
      WriteLn('c173.5', ' E=', E, ' X=', X);
      WriteLn('c173.6 ', E);
    end;
  finally
    WriteLn('c173.7', ' E=', E, ' X=', X);
  end;
end;
procedure C173;
var V {:Integer};
begin
  WriteLn('case 173');
  E := 0; X := 0;
  try
    C173P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C174F0(N: Integer): Integer; forward;
//fpc: procedure C174P1(N: Integer); forward;
//fpc: procedure C174P2(N: Integer); forward;
function C174F0(N {:Integer}) {:Integer};
var V {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    try
      WriteLn('c174.1 ', X);
    finally
      WriteLn('c174.2', ' E=', E, ' X=', X);
      try
        try
          X := X + 9;
          if N <> 4 then raise Exception.Create('c174.3');
        finally
          WriteLn('c174.4', ' E=', E, ' X=', X);
          C174P2(N - 2);
          if X > 4 then raise Exception.Create('c174.5');
        end;
        Result := Result + 5;
      finally
        WriteLn('c174.6', ' E=', E, ' X=', X);
        X := X + 7;
      end;
    end;
    try
      V := C174F0(N - 1) + 0;
      WriteLn('c174.7 ', V);
      if X <> 1 then raise Exception.Create('c174.8');
    except
      WriteLn('c174.9');
      if Result <> 4 then Exit;
    end;
    WriteLn('c174.10', ' E=', E, ' X=', X);
    X := X + 6;
  finally
    WriteLn('c174.11', ' E=', E, ' X=', X);
  end;
end;
procedure C174P1(N {:Integer});
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        E := E + 8;
        raise Exception.Create('c174.12');
      except
        WriteLn('c174.17');
        X := X + 8;
        try
          C174P1(N - 1);
        finally
          WriteLn('c174.13', ' X=', X);
          WriteLn('c174.14 ', W1);
          V := 1 * C174F0(N);
          WriteLn('c174.15 ', V);
        end;
        if N < 0 then raise Exception.Create('c174.16');
      end;
      WriteLn('c174.18', ' E=', E, ' X=', X);
      if X < 4 then Exit;
    until W1 >= 1;
    WriteLn('c174.19', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      E := E + 1;
    until W1 >= 2;
    WriteLn('c174.20', ' E=', E, ' X=', X);
  finally
    WriteLn('c174.21', ' E=', E, ' X=', X);
  end;
end;
procedure C174P2(N {:Integer});
var V {:Integer};
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c174.22 base'); Exit; end;
  try
    W1 := 0;
    while W1 < 3 do begin
      W1 := W1 + 1;
      V := 2 * C174F0(N - 1);
      WriteLn('c174.23 ', V);
    end;
    WriteLn('c174.24', ' E=', E, ' X=', X);
    X := X + 8;
  finally
    WriteLn('c174.25', ' E=', E, ' X=', X);
  end;
end;
procedure C174;
var V {:Integer};
begin
  WriteLn('case 174');
  E := 0; X := 0;
  try
    C174P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C175P0(N: Integer); forward;
//fpc: procedure C175P1(N: Integer); forward;
//fpc: function C175F2(N: Integer): Integer; forward;
procedure C175P0(N {:Integer});
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then begin WriteLn('c175.1 base'); Exit; end;
  try
    try
      E := E + 1;
      W2 := 0;
      repeat
        W2 := W2 + 1;
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          C175P0(N - 2);
        end;
        WriteLn('c175.2', ' E=', E, ' X=', X);
      until W2 >= 0;
      WriteLn('c175.3', ' E=', E, ' X=', X);
      raise Exception.Create('c175.4');
    except
      on X: Exception do begin
        WriteLn('c175.5 ', X.Message);
        E := E + 1;
        Exit;
      end;
    end;
    WriteLn('c175.6', ' E=', E, ' X=', X);
    C175P1(N - 2);
    try
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        try
          X := X + 7;
        finally
          WriteLn('c175.7', ' E=', E, ' X=', X);
          WriteLn('c175.8 ', N);
          WriteLn('c175.9 ', X);
        end;
        X := X + 9;
      end;
      WriteLn('c175.10', ' E=', E, ' X=', X);
    finally
      WriteLn('c175.11', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          if W2 < 2 then raise Exception.Create('c175.12');
          if X < 1 then Continue;
          raise Exception.Create('c175.13');
        except
          on X: Exception do begin
            WriteLn('c175.14 ', X.Message);
            if W2 > 2 then Continue;
          end;
        end;
        WriteLn('c175.15', ' E=', E, ' X=', X);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          E := E + 2;
        until W3 >= 2;
        WriteLn('c175.16', ' E=', E, ' X=', X);
      end;
      WriteLn('c175.17', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c175.18', ' E=', E, ' X=', X);
  end;
end;
procedure C175P1(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c175.19 base'); Exit; end;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    if W1 > 4 then Break;
    if W1 < 4 then raise Exception.Create('c175.20');
  until W1 >= 0;
  WriteLn('c175.21', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    E := E + 6;
  end;
  WriteLn('c175.22', ' E=', E, ' X=', X);
end;
function C175F2(N {:Integer}) {:Integer};
var L2 {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      Result := Result + 6;
      for L2 := 2 downto 0 do begin
        for L3 := 0 to 0 do begin
          if X <> 3 then raise Exception.Create('c175.23');
        end;
        WriteLn('c175.24', ' E=', E, ' X=', X);
        X := X + 5;
      end;
      WriteLn('c175.25', ' E=', E, ' X=', X);
    until W1 >= 1;
    WriteLn('c175.26', ' E=', E, ' X=', X);
    try
      C175P1(N - 1);
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          WriteLn('c175.27 ', E);
          raise Exception.Create('c175.28');
        except
          on E: Exception do begin
            WriteLn('c175.30 ', E.Message);
            if X = 4 then raise Exception.Create('c175.29');
          end;
        end;
        WriteLn('c175.31', ' E=', E, ' X=', X);
      until W2 >= 0;
      WriteLn('c175.32', ' E=', E, ' X=', X);
      raise Exception.Create('c175.33');
    except
      on E: Exception do begin
        WriteLn('c175.40 ', E.Message);
        for L2 := 0 downto 0 do begin
          W3 := 0;
          while W3 < 1 do begin
            W3 := W3 + 1;
            X := X + 7;
            if N > 2 then Break;
          end;
          WriteLn('c175.34', ' X=', X);
          try
            if Result < 0 then begin Result := 95; Exit; end;
            C175P1(N);
            raise Exception.Create('c175.35');
          except
            WriteLn('c175.37');
            WriteLn('c175.36 ', N);
            if L2 <> 1 then raise;
            if L2 = 4 then Break;
          end;
          WriteLn('c175.38', ' X=', X);
        end;
        WriteLn('c175.39', ' X=', X);
        X := X + 9;
        raise;
      end;
    end;
    WriteLn('c175.41', ' E=', E, ' X=', X);
  finally
    WriteLn('c175.42', ' E=', E, ' X=', X);
  end;
end;
procedure C175;
var V {:Integer};
begin
  WriteLn('case 175');
  E := 0; X := 0;
  try
    V := C175F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C176P0(N: Integer); forward;
//fpc: function C176F1(N: Integer): Integer; forward;
procedure C176P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c176.1 base'); Exit; end;
  try
    for L2 := 1 to 1 do begin
      try
        if X > 4 then Exit;
        X := X + 4;
      except
        WriteLn('c176.2');
        X := X + 3;
        if X < 2 then Continue;
      end;
      WriteLn('c176.3', ' E=', E, ' X=', X);
    end;
    WriteLn('c176.4', ' E=', E, ' X=', X);
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if N < 3 then Exit;
      try
        if N > 2 then Break;
      finally
        WriteLn('c176.5', ' E=', E, ' X=', X);
      end;
    until W2 >= 0;
    WriteLn('c176.6', ' E=', E, ' X=', X);
  finally
    WriteLn('c176.7', ' E=', E, ' X=', X);
    for L2 := 3 downto 1 do begin
      try
        C176P0(N - 1);
      except
        on X: Exception do begin
          WriteLn('c176.8 ', X.Message);
          if E < 0 then Break;
        end;
      end;
      WriteLn('c176.9', ' E=', E, ' X=', X);
    end;
    WriteLn('c176.10', ' E=', E, ' X=', X);
  end;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    if W1 <> 3 then raise Exception.Create('c176.11');
  end;
  WriteLn('c176.12', ' E=', E, ' X=', X);
  for L1 := 1 to 1 do begin
    try
      if N > 3 then Continue;
      raise Exception.Create('c176.13');
    except
      WriteLn('c176.14');
      raise;
    end;
    WriteLn('c176.15', ' E=', E, ' X=', X);
    WriteLn('c176.16 ', N);
  end;
  WriteLn('c176.17', ' E=', E, ' X=', X);
end;
function C176F1(N {:Integer}) {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 5;
  try
    try
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          Exit;
          if Result = 0 then raise Exception.Create('c176.18');
        except
          on E: Exception do begin
            WriteLn('c176.19 ', E.Message);
            if X > 0 then Exit;
            X := X + 9;
            if N = 3 then Break;
          end;
        end;
        WriteLn('c176.20', ' E=', E, ' X=', X);
      end;
      WriteLn('c176.21', ' E=', E, ' X=', X);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          E := E + 5;
          X := X + 7;
        until W3 >= 3;
        WriteLn('c176.22', ' E=', E, ' X=', X);
      finally
        WriteLn('c176.23', ' E=', E, ' X=', X);
        E := E + 5;
        try
          E := E + 6;
          raise Exception.Create('c176.24');
        except
          on E: Exception do begin
            WriteLn('c176.25 ', E.Message);
            if Result > 4 then raise;
          end;
        end;
        WriteLn('c176.26', ' E=', E, ' X=', X);
      end;
    finally
      WriteLn('c176.27', ' E=', E, ' X=', X);
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if E <> 2 then Break;
        until W3 >= 0;
        WriteLn('c176.28', ' E=', E, ' X=', X);
        E := E + 8;
        if X < 4 then raise Exception.Create('c176.29');
      except
        WriteLn('c176.31');
        WriteLn('c176.30 ', N);
        if E < 2 then raise;
      end;
      WriteLn('c176.32', ' E=', E, ' X=', X);
    end;
    C176P0(N);
    try
      C176P0(N - 1);
      raise Exception.Create('c176.33');
    except
      on X: Exception do begin
        WriteLn('c176.34 ', X.Message);
        Exit;
      end;
    end;
    WriteLn('c176.35', ' E=', E, ' X=', X);
  finally
    WriteLn('c176.36', ' E=', E, ' X=', X);
  end;
end;
procedure C176;
var V {:Integer};
begin
  WriteLn('case 176');
  E := 0; X := 0;
  try
    C176P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C176P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C176F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C177P0(N: Integer); forward;
//fpc: function C177F1(N: Integer): Integer; forward;
procedure C177P0(N {:Integer});
var V {:Integer};
begin
  if N <= 0 then Exit;
  V := C177F1(N - 1) + 1;
  WriteLn('c177.1 ', V);
  E := E + 4;
end;
function C177F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    Result := Result + C177F1(N - 2);
    for L1 := 2 downto 1 do begin
      try
        WriteLn('c177.2 ', X);
        if Result > 3 then Break;
      except
        on X: Exception do begin
          WriteLn('c177.9 ', X.Message);
          try
            if N > 3 then Continue;
            WriteLn('c177.3 ', Result);
            raise Exception.Create('c177.4');
          except
            on E: Exception do begin
              WriteLn('c177.7 ', E.Message);
              Result := Result + C177F1(N - 1);
              WriteLn('c177.5 ', N);
              if Result > 4 then raise Exception.Create('c177.6');
            end;
          end;
          WriteLn('c177.8', ' E=', E);
          Continue;
        end;
      end;
      WriteLn('c177.10', ' E=', E, ' X=', X);
      try
        E := E + 8;
      finally
        WriteLn('c177.11', ' E=', E, ' X=', X);
      end;
    end;
    WriteLn('c177.12', ' E=', E, ' X=', X);
    for L1 := 0 to 3 do begin
      E := E + 4;
      X := X + 2;
    end;
    WriteLn('c177.13', ' E=', E, ' X=', X);
  finally
    WriteLn('c177.14', ' E=', E, ' X=', X);
  end;
end;
procedure C177;
var V {:Integer};
begin
  WriteLn('case 177');
  E := 0; X := 0;
  try
    C177P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C178F0(N: Integer): Integer; forward;
//fpc: function C178F1(N: Integer): Integer; forward;
//fpc: function C178F2(N: Integer): Integer; forward;
function C178F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      try
        if N <> 3 then Continue;
        try
          X := X + 9;
          raise Exception.Create('c178.1');
        except
          on X: Exception do begin
            WriteLn('c178.2 ', X.Message);
            E := E + 7;
            if W1 < 0 then Exit;
          end;
        end;
        WriteLn('c178.3', ' E=', E, ' X=', X);
        raise Exception.Create('c178.4');
      except
        on X: Exception do begin
          WriteLn('c178.5 ', X.Message);
          E := E + 2;
          Continue;
        end;
      end;
      WriteLn('c178.6', ' E=', E, ' X=', X);
    end;
    WriteLn('c178.7', ' E=', E, ' X=', X);
    for L1 := 1 to 3 do begin
      try
        try
          Result := Result + 4;
        except
          WriteLn('c178.8');
          if L1 <> 4 then begin Result := 12; Exit; end;
          E := E + 2;
          if E = 3 then Continue;
        end;
        WriteLn('c178.9', ' E=', E, ' X=', X);
      except
        on E: Exception do begin
          WriteLn('c178.12 ', E.Message);
          W3 := 0;
          repeat
            W3 := W3 + 1;
            if C178F0(N - 1) > 4 then WriteLn('c178.10');
            if L1 <> 3 then Break;
          until W3 >= 3;
          WriteLn('c178.11', ' X=', X);
          if Result > 2 then Continue;
        end;
      end;
      WriteLn('c178.13', ' E=', E, ' X=', X);
    end;
    WriteLn('c178.14', ' E=', E, ' X=', X);
  finally
    WriteLn('c178.15', ' E=', E, ' X=', X);
  end;
end;
function C178F1(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if E = 1 then begin Result := 94; Exit; end;
  try
    try
      Result := Result + 7;
      try
        if X > 4 then Exit;
      except
        on X: Exception do begin
          WriteLn('c178.17 ', X.Message);
          if N < 2 then raise;
          if C178F2(N - 1) > 0 then WriteLn('c178.16');
        end;
      end;
      WriteLn('c178.18', ' E=', E, ' X=', X);
      raise Exception.Create('c178.19');
    except
      WriteLn('c178.21');
      X := X + 1;
      W3 := 0;
      repeat
        W3 := W3 + 1;
        if X < 1 then Exit;
      until W3 >= 2;
      WriteLn('c178.20', ' X=', X);
      Exit;
    end;
    WriteLn('c178.22', ' E=', E, ' X=', X);
    if E = 2 then raise Exception.Create('c178.23');
    raise Exception.Create('c178.24');
  except
    on E: Exception do begin
      WriteLn('c178.31 ', E.Message);
      if X = 4 then raise Exception.Create('c178.25');
      W2 := 0;
      while W2 < 1 do begin
        W2 := W2 + 1;
        try
          X := X + 9;
          X := X + 8;
          raise Exception.Create('c178.26');
        except
          on E: Exception do begin
            WriteLn('c178.27 ', E.Message);
            Result := Result + C178F0(N);
          end;
        end;
        WriteLn('c178.28', ' X=', X);
        WriteLn('c178.29 ', X);
      end;
      WriteLn('c178.30', ' X=', X);
      Exit;
    end;
  end;
  WriteLn('c178.32', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    try
      try
        if Result > 0 then Continue;
        Result := Result + 1;
        raise Exception.Create('c178.33');
      except
        on X: Exception do begin
          WriteLn('c178.34 ', X.Message);
        end;
      end;
      WriteLn('c178.35', ' E=', E, ' X=', X);
      if X < 4 then Break;
    finally
      WriteLn('c178.36', ' E=', E, ' X=', X);
      E := E + 7;
    end;
    E := E + 4;
  end;
  WriteLn('c178.37', ' E=', E, ' X=', X);
end;
function C178F2(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
var V {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  if Result < 0 then begin Result := 28; Exit; end;
  for L1 := 3 downto 0 do begin
    for L2 := 1 to 0 do begin
      try
        if N = 4 then begin Result := 49; Exit; end;
        if L1 > 1 then raise Exception.Create('c178.38');
      except
        on X: Exception do begin
          WriteLn('c178.40 ', X.Message);
          raise Exception.Create('c178.39');
        end;
      end;
      WriteLn('c178.41', ' E=', E, ' X=', X);
    end;
    WriteLn('c178.42', ' E=', E, ' X=', X);
  end;
  WriteLn('c178.43', ' E=', E, ' X=', X);
  V := C178F2(N - 2) + 3;
  WriteLn('c178.44 ', V);
end;
procedure C178;
var V {:Integer};
begin
  WriteLn('case 178');
  E := 0; X := 0;
  try
    V := C178F2(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C178F2(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C179F0(N: Integer): Integer; forward;
function C179F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    WriteLn('c179.1');
    for L1 := 1 to 0 do begin
      try
        if N < 4 then Break;
        try
          if N <> 3 then Break;
        finally
          WriteLn('c179.2', ' E=', E, ' X=', X);
          Result := Result + 9;
          C179F0(N - 1);
        end;
        raise Exception.Create('c179.3');
      except
        WriteLn('c179.4');
      end;
      WriteLn('c179.5', ' E=', E, ' X=', X);
      try
        if C179F0(N - 1) > 4 then WriteLn('c179.6');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          if E < 3 then begin Result := 33; Exit; end;
        until W3 >= 2;
        WriteLn('c179.7', ' E=', E, ' X=', X);
      finally
        WriteLn('c179.8', ' E=', E, ' X=', X);
        try
          WriteLn('c179.9 ', X);
          Result := Result + 7;
        finally
          WriteLn('c179.10', ' E=', E, ' X=', X);
        end;
        try
          E := E + 2;
          if X < 2 then raise Exception.Create('c179.11');
          if Result > 3 then raise Exception.Create('c179.12');
        except
          on E: Exception do begin
            WriteLn('c179.13 ', E.Message);
            X := X + 2;
            raise;
          end;
        end;
        WriteLn('c179.14', ' E=', E, ' X=', X);
      end;
    end;
    WriteLn('c179.15', ' E=', E, ' X=', X);
    for L1 := 0 to 0 do begin
      try
        WriteLn('c179.16 ', L1);
        if L1 = 2 then begin Result := 21; Exit; end;
      except
        on X: Exception do begin
          WriteLn('c179.18 ', X.Message);
          if E = 0 then raise Exception.Create('c179.17');
          Continue;
        end;
      end;
      WriteLn('c179.19', ' E=', E, ' X=', X);
    end;
    WriteLn('c179.20', ' E=', E, ' X=', X);
  finally
    WriteLn('c179.21', ' E=', E, ' X=', X);
  end;
end;
procedure C179;
var V {:Integer};
begin
  WriteLn('case 179');
  E := 0; X := 0;
  try
    V := C179F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C179F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C180F0(N: Integer): Integer; forward;
function C180F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var L2 {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  try
    for L2 := 1 downto 1 do begin
      if L2 < 2 then begin Result := 28; Exit; end;
    end;
    WriteLn('c180.1', ' E=', E, ' X=', X);
  finally
    WriteLn('c180.2', ' E=', E, ' X=', X);
    WriteLn('c180.3 ', N);
    X := X + 1;
  end;
  for L1 := 1 to 0 do begin
    if E > 1 then Continue;
    if E < 2 then Break;
  end;
  WriteLn('c180.4', ' E=', E, ' X=', X);
end;
procedure C180;
var V {:Integer};
begin
  WriteLn('case 180');
  E := 0; X := 0;
  try
    V := C180F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C181P0(N: Integer); forward;
procedure C181P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c181.1 base'); Exit; end;
  E := E + 5;
  if N = 3 then raise Exception.Create('c181.2');
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      if X <> 4 then Exit;
    finally
      WriteLn('c181.3', ' E=', E, ' X=', X);
      try
        X := X + 2;
      finally
        WriteLn('c181.4', ' E=', E, ' X=', X);
        E := E + 4;
        if E > 4 then raise Exception.Create('c181.5');
      end;
      E := E + 3;
    end;
  end;
  WriteLn('c181.6', ' E=', E, ' X=', X);
end;
procedure C181;
var V {:Integer};
begin
  WriteLn('case 181');
  E := 0; X := 0;
  try
    C181P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C182F0(N: Integer): Integer; forward;
//fpc: function C182F1(N: Integer): Integer; forward;
//fpc: function C182F2(N: Integer): Integer; forward;
function C182F0(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 0;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        E := E + 3;
        C182F1(N - 2);
        if W1 < 0 then raise Exception.Create('c182.1');
      except
        on E: Exception do begin
          WriteLn('c182.2 ', E.Message);
          if N < 0 then Continue;
          if W1 > 2 then Break;
        end;
      end;
      WriteLn('c182.3', ' E=', E, ' X=', X);
      raise Exception.Create('c182.4');
    except
      on E: Exception do begin
        WriteLn('c182.6 ', E.Message);
        if X > 3 then Break;
        if N <> 1 then raise Exception.Create('c182.5');
      end;
    end;
    WriteLn('c182.7', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c182.8', ' E=', E, ' X=', X);
  try
    W2 := 0;
    repeat
      W2 := W2 + 1;
      try
        if N <> 4 then Exit;
        raise Exception.Create('c182.9');
      except
        on X: Exception do begin
          WriteLn('c182.11 ', X.Message);
          E := E + 4;
          if W2 > 2 then raise Exception.Create('c182.10');
        end;
      end;
      WriteLn('c182.12', ' E=', E, ' X=', X);
    until W2 >= 0;
    WriteLn('c182.13', ' E=', E, ' X=', X);
    Result := Result + C182F1(N - 2);
  finally
    WriteLn('c182.14', ' E=', E, ' X=', X);
    E := E + 7;
  end;
end;
function C182F1(N {:Integer}) {:Integer};
var V {:Integer};
var W1 {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    Result := Result + C182F0(N);
    W1 := 0;
    while W1 < 2 do begin
      W1 := W1 + 1;
      try
        try
          X := X + 1;
          raise Exception.Create('c182.15');
        except
          WriteLn('c182.17');
          WriteLn('c182.16');
          if W1 > 4 then Exit;
          Continue;
        end;
        WriteLn('c182.18', ' E=', E, ' X=', X);
        raise Exception.Create('c182.19');
      except
        on E: Exception do begin
          WriteLn('c182.20 ', E.Message);
          raise;
        end;
      end;
      WriteLn('c182.21', ' E=', E, ' X=', X);
      if Result <> 2 then raise Exception.Create('c182.22');
    end;
    WriteLn('c182.23', ' E=', E, ' X=', X);
    try
      try
        V := C182F0(N) + 2;
        WriteLn('c182.24 ', V);
        try
          WriteLn('c182.25 ', X);
          E := E + 5;
          raise Exception.Create('c182.26');
        except
          WriteLn('c182.27');
        end;
        WriteLn('c182.28', ' E=', E, ' X=', X);
        if N = 0 then raise Exception.Create('c182.29');
      except
        WriteLn('c182.36');
        try
          if N <> 0 then Exit;
          if E > 2 then raise Exception.Create('c182.30');
        except
          on E: Exception do begin
            WriteLn('c182.31 ', E.Message);
            if N = 3 then Exit;
          end;
        end;
        WriteLn('c182.32', ' E=', E);
        try
          Result := Result + 6;
          E := E + 5;
        except
          WriteLn('c182.33');
        end;
        WriteLn('c182.34', ' E=', E);
        if E = 2 then raise Exception.Create('c182.35');
      end;
      WriteLn('c182.37', ' E=', E, ' X=', X);
    finally
      WriteLn('c182.38', ' E=', E, ' X=', X);
      E := E + 1;
    end;
  finally
    WriteLn('c182.39', ' E=', E, ' X=', X);
  end;
end;
function C182F2(N {:Integer}) {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    W2 := 0;
    repeat
      W2 := W2 + 1;
      if W1 > 0 then Break;
    until W2 >= 2;
    WriteLn('c182.40', ' E=', E, ' X=', X);
  until W1 >= 0;
  WriteLn('c182.41', ' E=', E, ' X=', X);
  try
    W2 := 0;
    while W2 < 2 do begin
      W2 := W2 + 1;
      W3 := 0;
      while W3 < 1 do begin
        W3 := W3 + 1;
        E := E + 2;
      end;
      WriteLn('c182.42', ' E=', E, ' X=', X);
      Result := Result + C182F0(N - 1);
    end;
    WriteLn('c182.43', ' E=', E, ' X=', X);
    try
      if C182F1(N) > 1 then WriteLn('c182.44');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        WriteLn('c182.45 ', E);
      until W3 >= 2;
      WriteLn('c182.46', ' E=', E, ' X=', X);
    finally
      WriteLn('c182.47', ' E=', E, ' X=', X);
      try
        WriteLn('c182.48 ', N);
        if Result = 2 then raise Exception.Create('c182.49');
      finally
        WriteLn('c182.50', ' E=', E, ' X=', X);
      end;
    end;
    raise Exception.Create('c182.51');
  except
    on X: Exception do begin
      WriteLn('c182.52 ', X.Message);
      if N < 3 then raise;
      Exit;
    end;
  end;
  WriteLn('c182.53', ' E=', E, ' X=', X);
  if E <> 1 then raise Exception.Create('c182.54');
end;
procedure C182;
var V {:Integer};
begin
  WriteLn('case 182');
  E := 0; X := 0;
  try
    V := C182F2(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C182F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C182F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C183F0(N: Integer): Integer; forward;
function C183F0(N {:Integer}) {:Integer};
var W1 {:Integer};
begin
  Result := 2;
  W1 := 0;
  repeat
    W1 := W1 + 1;
    try
      try
        Result := Result + 9;
        raise Exception.Create('c183.1');
      except
        on X: Exception do begin
          WriteLn('c183.3 ', X.Message);
          if E < 3 then raise Exception.Create('c183.2');
          Continue;
        end;
      end;
      WriteLn('c183.4', ' E=', E, ' X=', X);
      Result := Result + 6;
      raise Exception.Create('c183.5');
    except
      WriteLn('c183.6');
    end;
    WriteLn('c183.7', ' E=', E, ' X=', X);
  until W1 >= 3;
  WriteLn('c183.8', ' E=', E, ' X=', X);
  try
    E := E + 8;
  except
    on X: Exception do begin
      WriteLn('c183.11 ', X.Message);
      WriteLn('c183.9 ', Result);
      raise Exception.Create('c183.10');
    end;
  end;
  WriteLn('c183.12', ' E=', E, ' X=', X);
end;
procedure C183;
var V {:Integer};
begin
  WriteLn('case 183');
  E := 0; X := 0;
  try
    V := C183F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C183F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C183F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C184F0(N: Integer): Integer; forward;
//fpc: function C184F1(N: Integer): Integer; forward;
//fpc: procedure C184P2(N: Integer); forward;
function C184F0(N {:Integer}) {:Integer};
begin
  Result := 5;
  if N <= 0 then Exit;
  if N < 3 then Exit;
  try
    try
      try
        Result := Result + C184F1(N - 1);
      except
        on X: Exception do begin
          WriteLn('c184.2 ', X.Message);
          E := E + 3;
          WriteLn('c184.1 ', E);
          Exit;
        end;
      end;
      WriteLn('c184.3', ' E=', E, ' X=', X);
    finally
      WriteLn('c184.4', ' E=', E, ' X=', X);
      try
        if C184F1(N - 2) > 4 then WriteLn('c184.5');
        if N > 4 then raise Exception.Create('c184.6');
      except
        on X: Exception do begin
          WriteLn('c184.7 ', X.Message);
        end;
      end;
      WriteLn('c184.8', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c184.9', ' E=', E, ' X=', X);
    Result := Result + 5;
  end;
  Result := Result + 5;
end;
function C184F1(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  for L1 := 3 downto 1 do begin
    try
      try
        E := E + 1;
        raise Exception.Create('c184.10');
      except
        on E: Exception do begin
          WriteLn('c184.11 ', E.Message);
          Break;
        end;
      end;
      WriteLn('c184.12', ' E=', E, ' X=', X);
      WriteLn('c184.13 ', Result);
      raise Exception.Create('c184.14');
    except
      WriteLn('c184.16');
      W3 := 0;
      repeat
        W3 := W3 + 1;
        X := X + 2;
        X := X + 2;
      until W3 >= 1;
      WriteLn('c184.15', ' X=', X);
      if L1 <> 3 then Exit;
    end;
    WriteLn('c184.17', ' E=', E, ' X=', X);
    if Result = 1 then Continue;
  end;
  WriteLn('c184.18', ' E=', E, ' X=', X);
  Result := Result + C184F0(N);
end;
procedure C184P2(N {:Integer});
var V {:Integer};
begin
  if N <= 0 then begin WriteLn('c184.19 base'); Exit; end;
  X := X + 9;
  V := 1 * C184F1(N);
  WriteLn('c184.20 ', V);
  V := 3 * C184F1(N);
  WriteLn('c184.21 ', V);
end;
procedure C184;
var V {:Integer};
begin
  WriteLn('case 184');
  E := 0; X := 0;
  try
    C184P2(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C184F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C185F0(N: Integer): Integer; forward;
function C185F0(N {:Integer}) {:Integer};
begin
  Result := 1;
  if N <= 0 then Exit;
  try
    Result := Result + 6;
    X := X + 8;
    C185F0(N - 1);
  finally
    WriteLn('c185.1', ' E=', E, ' X=', X);
  end;
end;
procedure C185;
var V {:Integer};
begin
  WriteLn('case 185');
  E := 0; X := 0;
  try
    V := C185F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C186P0(N: Integer); forward;
//fpc: function C186F1(N: Integer): Integer; forward;
//fpc: procedure C186P2(N: Integer); forward;
procedure C186P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then begin WriteLn('c186.1 base'); Exit; end;
  try
    C186P2(N - 1);
    E := E + 2;
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        try
          E := E + 2;
          if X > 1 then Continue;
          raise Exception.Create('c186.2');
        except
          on E: Exception do begin
            WriteLn('c186.3 ', E.Message);
          end;
        end;
        WriteLn('c186.4', ' E=', E, ' X=', X);
        try
          if W1 < 0 then Continue;
          if X > 3 then Exit;
        finally
          WriteLn('c186.5', ' E=', E, ' X=', X);
          WriteLn('c186.6 ', N);
          E := E + 3;
        end;
      except
        on X: Exception do begin
          WriteLn('c186.7 ', X.Message);
          if E = 1 then Break;
        end;
      end;
      WriteLn('c186.8', ' E=', E, ' X=', X);
      if X = 3 then Continue;
    until W1 >= 2;
    WriteLn('c186.9', ' E=', E, ' X=', X);
  finally
    WriteLn('c186.10', ' E=', E, ' X=', X);
  end;
end;
function C186F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var W2 {:Integer};
begin
  Result := 5;
  try
    try
      for L2 := 3 downto 1 do begin
        try
          C186P0(N - 1);
          C186P0(N - 1);
          raise Exception.Create('c186.11');
        except
          WriteLn('c186.12');
          Break;
        end;
        WriteLn('c186.13', ' E=', E, ' X=', X);
      end;
      WriteLn('c186.14', ' E=', E, ' X=', X);
    except
      on E: Exception do begin
        WriteLn('c186.20 ', E.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          try
            X := X + 3;
            raise Exception.Create('c186.15');
          except
            on E: Exception do begin
              WriteLn('c186.16 ', E.Message);
              if X > 4 then Break;
            end;
          end;
          WriteLn('c186.17', ' X=', X);
        until W2 >= 0;
        WriteLn('c186.18', ' X=', X);
        if X < 2 then raise Exception.Create('c186.19');
      end;
    end;
    WriteLn('c186.21', ' E=', E, ' X=', X);
    WriteLn('c186.22 ', Result);
    X := X + 5;
  finally
    WriteLn('c186.23', ' E=', E, ' X=', X);
  end;
end;
procedure C186P2(N {:Integer});
begin
  if N <= 0 then Exit;
  X := X + 7;
  X := X + 3;
  E := E + 7;
end;
procedure C186;
var V {:Integer};
begin
  WriteLn('case 186');
  E := 0; X := 0;
  try
    V := C186F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C187P0(N: Integer); forward;
procedure C187P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c187.1 base'); Exit; end;
  try
    try
      X := X + 7;
      try
        try
          C187P0(N - 2);
          if E > 0 then Exit;
          if N <> 4 then raise Exception.Create('c187.2');
        except
          on E: Exception do begin
            WriteLn('c187.3 ', E.Message);
            if X <> 0 then raise;
            X := X + 8;
            if X > 0 then Exit;
          end;
        end;
        WriteLn('c187.4', ' E=', E, ' X=', X);
      finally
        WriteLn('c187.5', ' E=', E, ' X=', X);
        X := X + 4;
        try
          X := X + 5;
          C187P0(N - 1);
          if E < 3 then raise Exception.Create('c187.6');
        except
          on X: Exception do begin
            WriteLn('c187.8 ', X.Message);
            WriteLn('c187.7 ', N);
            E := E + 4;
            raise;
          end;
        end;
        WriteLn('c187.9', ' E=', E, ' X=', X);
      end;
    finally
      WriteLn('c187.10', ' E=', E, ' X=', X);
    end;
    WriteLn('c187.11 ', X);
    WriteLn('c187.12 ', X);
  finally
    WriteLn('c187.13', ' E=', E, ' X=', X);
  end;
end;
procedure C187;
var V {:Integer};
begin
  WriteLn('case 187');
  E := 0; X := 0;
  try
    C187P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C187P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C187P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C188P0(N: Integer); forward;
procedure C188P0(N {:Integer});
var L1 {:Integer};
var L2 {:Integer};
var W1 {:Integer};
begin
  for L1 := 1 to 3 do begin
    for L2 := 1 to 0 do begin
      if L1 < 2 then Exit;
    end;
    WriteLn('c188.1', ' E=', E, ' X=', X);
  end;
  WriteLn('c188.2', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 3 do begin
    W1 := W1 + 1;
    if E > 1 then raise Exception.Create('c188.3');
    WriteLn('c188.4');
  end;
  WriteLn('c188.5', ' E=', E, ' X=', X);
  if X <> 4 then raise Exception.Create('c188.6');
end;
procedure C188;
var V {:Integer};
begin
  WriteLn('case 188');
  E := 0; X := 0;
  try
    C188P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C188P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C188P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C189F0(N: Integer): Integer; forward;
//fpc: function C189F1(N: Integer): Integer; forward;
//fpc: function C189F2(N: Integer): Integer; forward;
function C189F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var V {:Integer};
var W1 {:Integer};
var W2 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    Result := Result + C189F2(N - 1);
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      W2 := 0;
      while W2 < 3 do begin
        W2 := W2 + 1;
        try
          if E = 1 then raise Exception.Create('c189.1');
          raise Exception.Create('c189.2');
        except
          on E: Exception do begin
            WriteLn('c189.3 ', E.Message);
            Continue;
          end;
        end;
        WriteLn('c189.4', ' E=', E, ' X=', X);
        W3 := 0;
        repeat
          W3 := W3 + 1;
          V := C189F1(N - 1) + 2;
          WriteLn('c189.5 ', V);
        until W3 >= 2;
        WriteLn('c189.6', ' E=', E, ' X=', X);
      end;
      WriteLn('c189.7', ' E=', E, ' X=', X);
    end;
    WriteLn('c189.8', ' E=', E, ' X=', X);
    for L1 := 2 downto 1 do begin
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          WriteLn('c189.9 ', W2);
          raise Exception.Create('c189.10');
        except
          on E: Exception do begin
            WriteLn('c189.11 ', E.Message);
            Exit;
            X := X + 8;
            Break;
          end;
        end;
        WriteLn('c189.12', ' E=', E, ' X=', X);
        try
          if Result > 4 then raise Exception.Create('c189.13');
          raise Exception.Create('c189.14');
        except
          on X: Exception do begin
            WriteLn('c189.15 ', X.Message);
            if N > 2 then Break;
            Exit;
          end;
        end;
        WriteLn('c189.16', ' E=', E, ' X=', X);
      end;
      WriteLn('c189.17', ' E=', E, ' X=', X);
      Result := Result + 1;
    end;
    WriteLn('c189.18', ' E=', E, ' X=', X);
  finally
    WriteLn('c189.19', ' E=', E, ' X=', X);
  end;
end;
function C189F1(N {:Integer}) {:Integer};
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  Result := 2;
  if N <= 0 then Exit;
  try
    try
      if N > 3 then Exit;
      E := E + 4;
    finally
      WriteLn('c189.20', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        X := X + 1;
      end;
      WriteLn('c189.21', ' E=', E, ' X=', X);
      if N > 4 then raise Exception.Create('c189.22');
    end;
    try
      for L2 := 2 downto 0 do begin
        try
          Result := Result + 6;
          V := C189F0(N - 1) + 3;
          WriteLn('c189.23 ', V);
        except
          on X: Exception do begin
            WriteLn('c189.24 ', X.Message);
            if L2 = 3 then Continue;
            if E > 4 then raise;
          end;
        end;
        WriteLn('c189.25', ' E=', E, ' X=', X);
      end;
      WriteLn('c189.26', ' E=', E, ' X=', X);
      raise Exception.Create('c189.27');
    except
      on X: Exception do begin
        WriteLn('c189.37 ', X.Message);
        try
          WriteLn('c189.28 ', Result);
          raise Exception.Create('c189.29');
        except
          on E: Exception do begin
            WriteLn('c189.33 ', E.Message);
            try
              WriteLn('c189.30');
            finally
              WriteLn('c189.31');
              if Result <> 2 then raise Exception.Create('c189.32');
            end;
            if Result <> 3 then Exit;
          end;
        end;
        WriteLn('c189.34', ' E=', E);
        for L2 := 0 to 3 do begin
          WriteLn('c189.35');
        end;
        WriteLn('c189.36', ' E=', E);
        if Result > 3 then raise;
      end;
    end;
    WriteLn('c189.38', ' E=', E, ' X=', X);
  finally
    WriteLn('c189.39', ' E=', E, ' X=', X);
  end;
end;
function C189F2(N {:Integer}) {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      X := X + 6;
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        try
          if W2 < 1 then Break;
          E := E + 4;
          raise Exception.Create('c189.40');
        except
          on E: Exception do begin
            WriteLn('c189.41 ', E.Message);
            if W2 < 3 then raise;
          end;
        end;
        WriteLn('c189.42', ' E=', E, ' X=', X);
      end;
      WriteLn('c189.43', ' E=', E, ' X=', X);
    finally
      WriteLn('c189.44', ' E=', E, ' X=', X);
    end;
    try
      Result := Result + 7;
    finally
      WriteLn('c189.45', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        if W2 <> 0 then Continue;
      end;
      WriteLn('c189.46', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c189.47', ' E=', E, ' X=', X);
  end;
end;
procedure C189;
var V {:Integer};
begin
  WriteLn('case 189');
  E := 0; X := 0;
  try
    V := C189F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C189F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C190P0(N: Integer); forward;
procedure C190P0(N {:Integer});
begin
  if N <= 0 then begin WriteLn('c190.1 base'); Exit; end;
  try
    WriteLn('c190.2 ', N);
    C190P0(N - 1);
  finally
    WriteLn('c190.3', ' E=', E, ' X=', X);
  end;
end;
procedure C190;
var V {:Integer};
begin
  WriteLn('case 190');
  E := 0; X := 0;
  try
    C190P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C190P0(0);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C190P0(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C191F0(N: Integer): Integer; forward;
//fpc: procedure C191P1(N: Integer); forward;
//fpc: procedure C191P2(N: Integer); forward;
function C191F0(N {:Integer}) {:Integer};
var V {:Integer};
var W3 {:Integer};
begin
  Result := 3;
  if N <= 0 then Exit;
  try
    try
      try
        W3 := 0;
        repeat
          W3 := W3 + 1;
          V := C191F0(N - 1) + 3;
          WriteLn('c191.1 ', V);
          if E = 3 then raise Exception.Create('c191.2');
        until W3 >= 0;
        WriteLn('c191.3', ' E=', E, ' X=', X);
      finally
        WriteLn('c191.4', ' E=', E, ' X=', X);
      end;
      try
        Result := Result + C191F0(N - 1);
        raise Exception.Create('c191.5');
      except
        on X: Exception do begin
          WriteLn('c191.6 ', X.Message);
        end;
      end;
      WriteLn('c191.7', ' E=', E, ' X=', X);
    finally
      WriteLn('c191.8', ' E=', E, ' X=', X);
      try
        WriteLn('c191.9 ', Result);
        raise Exception.Create('c191.10');
      except
        on E: Exception do begin
          WriteLn('c191.11 ', E.Message);
          raise;
        end;
      end;
      WriteLn('c191.12', ' E=', E, ' X=', X);
      Result := Result + 6;
    end;
    if Result > 1 then begin Result := 88; Exit; end;
  finally
    WriteLn('c191.13', ' E=', E, ' X=', X);
  end;
end;
procedure C191P1(N {:Integer});
var L2 {:Integer};
var L3 {:Integer};
begin
  try
    try
      E := E + 6;
    finally
      WriteLn('c191.14', ' E=', E, ' X=', X);
      X := X + 7;
      for L2 := 0 to 1 do begin
        try
          E := E + 4;
          raise Exception.Create('c191.15');
        except
          on E: Exception do begin
            WriteLn('c191.18 ', E.Message);
            if N <> 3 then Continue;
            WriteLn('c191.16 ', N);
            if N <> 1 then raise Exception.Create('c191.17');
          end;
        end;
        WriteLn('c191.19', ' E=', E, ' X=', X);
        for L3 := 1 to 2 do begin
          if E < 1 then Continue;
          if N <> 3 then Break;
        end;
        WriteLn('c191.20', ' E=', E, ' X=', X);
      end;
      WriteLn('c191.21', ' E=', E, ' X=', X);
    end;
    WriteLn('c191.22 ', E);
  finally
    WriteLn('c191.23', ' E=', E, ' X=', X);
  end;
end;
procedure C191P2(N {:Integer});
var L2 {:Integer};
var V {:Integer};
var W2 {:Integer};
begin
  try
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        try
          if W2 = 2 then Break;
          E := E + 6;
          if X > 2 then raise Exception.Create('c191.24');
        except
          on E: Exception do begin
            WriteLn('c191.25 ', E.Message);
            if X <> 1 then Continue;
          end;
        end;
        WriteLn('c191.26', ' E=', E, ' X=', X);
        V := C191F0(N - 1) + 3;
        WriteLn('c191.27 ', V);
      until W2 >= 1;
      WriteLn('c191.28', ' E=', E, ' X=', X);
      raise Exception.Create('c191.29');
    except
      on X: Exception do begin
        WriteLn('c191.30 ', X.Message);
        if E = 2 then Exit;
      end;
    end;
    WriteLn('c191.31', ' E=', E, ' X=', X);
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        C191P1(N - 1);
        X := X + 9;
      until W2 >= 3;
      WriteLn('c191.32', ' E=', E, ' X=', X);
    finally
      WriteLn('c191.33', ' E=', E, ' X=', X);
      try
        if X = 2 then raise Exception.Create('c191.34');
        if E > 1 then raise Exception.Create('c191.35');
        if E <> 3 then raise Exception.Create('c191.36');
      except
        on E: Exception do begin
          WriteLn('c191.40 ', E.Message);
          try
            WriteLn('c191.37 ', X);
            X := X + 1;
          finally
            WriteLn('c191.38', ' X=', X);
            X := X + 7;
          end;
          X := X + 2;
          raise Exception.Create('c191.39');
        end;
      end;
      WriteLn('c191.41', ' E=', E, ' X=', X);
      for L2 := 1 to 1 do begin
        WriteLn('c191.42 ', L2);
      end;
      WriteLn('c191.43', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c191.44', ' E=', E, ' X=', X);
  end;
end;
procedure C191;
var V {:Integer};
begin
  WriteLn('case 191');
  E := 0; X := 0;
  try
    V := C191F0(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C191P2(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C192F0(N: Integer): Integer; forward;
function C192F0(N {:Integer}) {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    if X < 1 then raise Exception.Create('c192.1');
    X := X + 1;
    C192F0(N - 2);
  finally
    WriteLn('c192.2', ' E=', E, ' X=', X);
  end;
end;
procedure C192;
var V {:Integer};
begin
  WriteLn('case 192');
  E := 0; X := 0;
  try
    V := C192F0(4);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C192F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C193P0(N: Integer); forward;
//fpc: function C193F1(N: Integer): Integer; forward;
procedure C193P0(N {:Integer});
var W2 {:Integer};
var W3 {:Integer};
begin
  if N <= 0 then Exit;
  try
    WriteLn('c193.1 ', X);
    try
      C193P0(N - 2);
    finally
      WriteLn('c193.2', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 0 do begin
        W2 := W2 + 1;
        try
          C193P0(N - 2);
          raise Exception.Create('c193.3');
        except
          on X: Exception do begin
            WriteLn('c193.5 ', X.Message);
            WriteLn('c193.4 ', W2);
            raise;
          end;
        end;
        WriteLn('c193.6', ' E=', E, ' X=', X);
        W3 := 0;
        while W3 < 1 do begin
          W3 := W3 + 1;
          if E = 0 then Continue;
        end;
        WriteLn('c193.7', ' E=', E, ' X=', X);
      end;
      WriteLn('c193.8', ' E=', E, ' X=', X);
    end;
  finally
    WriteLn('c193.9', ' E=', E, ' X=', X);
  end;
end;
function C193F1(N {:Integer}) {:Integer};
var L1 {:Integer};
begin
  Result := 2;
  for L1 := 0 to 3 do begin
    try
      X := X + 7;
      E := E + 7;
    except
      on X: Exception do begin
        WriteLn('c193.10 ', X.Message);
        if L1 <> 4 then Break;
      end;
    end;
    WriteLn('c193.11', ' E=', E, ' X=', X);
  end;
  WriteLn('c193.12', ' E=', E, ' X=', X);
  Result := Result + 3;
end;
procedure C193;
var V {:Integer};
begin
  WriteLn('case 193');
  E := 0; X := 0;
  try
    C193P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C193F1(0);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C194F0(N: Integer): Integer; forward;
function C194F0(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
begin
  Result := 4;
  if N <= 0 then Exit;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        if Result <> 1 then Continue;
        if Result <> 3 then Break;
      except
        on E: Exception do begin
          WriteLn('c194.2 ', E.Message);
          if X < 3 then raise Exception.Create('c194.1');
          if X < 1 then Exit;
        end;
      end;
      WriteLn('c194.3', ' E=', E, ' X=', X);
    until W1 >= 0;
    WriteLn('c194.4', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        if E <> 1 then Exit;
        X := X + 6;
        raise Exception.Create('c194.5');
      except
        WriteLn('c194.6');
        Exit;
      end;
      WriteLn('c194.7', ' E=', E, ' X=', X);
      try
        try
          if E > 4 then raise Exception.Create('c194.8');
          E := E + 3;
          raise Exception.Create('c194.9');
        except
          on E: Exception do begin
            WriteLn('c194.10 ', E.Message);
            if W1 < 0 then Break;
            C194F0(N - 2);
            Exit;
          end;
        end;
        WriteLn('c194.11', ' E=', E, ' X=', X);
        if X = 2 then raise Exception.Create('c194.12');
      finally
        WriteLn('c194.13', ' E=', E, ' X=', X);
        for L3 := 1 to 3 do begin
          if N <> 2 then raise Exception.Create('c194.14');
          E := E + 3;
        end;
        WriteLn('c194.15', ' E=', E, ' X=', X);
        X := X + 6;
      end;
    until W1 >= 0;
    WriteLn('c194.16', ' E=', E, ' X=', X);
    Result := Result + C194F0(N - 2);
  finally
    WriteLn('c194.17', ' E=', E, ' X=', X);
  end;
end;
procedure C194;
var V {:Integer};
begin
  WriteLn('case 194');
  E := 0; X := 0;
  try
    V := C194F0(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C195F0(N: Integer): Integer; forward;
function C195F0(N {:Integer}) {:Integer};
var L1 {:Integer};
var W3 {:Integer};
begin
  Result := 4;
  try
    try
      try
        X := X + 6;
        try
          if X <> 2 then begin Result := 44; Exit; end;
        finally
          WriteLn('c195.1', ' E=', E, ' X=', X);
        end;
      finally
        WriteLn('c195.2', ' E=', E, ' X=', X);
        E := E + 2;
      end;
      if Result = 3 then raise Exception.Create('c195.3');
    except
      on X: Exception do begin
        WriteLn('c195.4 ', X.Message);
        Exit;
      end;
    end;
    WriteLn('c195.5', ' E=', E, ' X=', X);
    E := E + 6;
    for L1 := 1 to 2 do begin
      try
        if E < 1 then Exit;
        if L1 <> 1 then Break;
        raise Exception.Create('c195.6');
      except
        WriteLn('c195.9');
        W3 := 0;
        repeat
          W3 := W3 + 1;
          X := X + 5;
          WriteLn('c195.7 ', L1);
        until W3 >= 2;
        WriteLn('c195.8', ' X=', X);
        Exit;
      end;
      WriteLn('c195.10', ' E=', E, ' X=', X);
    end;
    WriteLn('c195.11', ' E=', E, ' X=', X);
  finally
    WriteLn('c195.12', ' E=', E, ' X=', X);
  end;
end;
procedure C195;
var V {:Integer};
begin
  WriteLn('case 195');
  E := 0; X := 0;
  try
    V := C195F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C195F0(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C196P0(N: Integer); forward;
//fpc: function C196F1(N: Integer): Integer; forward;
procedure C196P0(N {:Integer});
var L2 {:Integer};
var W1 {:Integer};
begin
  W1 := 0;
  while W1 < 2 do begin
    W1 := W1 + 1;
    try
      X := X + 2;
      if N > 4 then Exit;
      if E = 2 then raise Exception.Create('c196.1');
    except
      WriteLn('c196.2');
      if N <> 2 then Continue;
      Break;
    end;
    WriteLn('c196.3', ' E=', E, ' X=', X);
  end;
  WriteLn('c196.4', ' E=', E, ' X=', X);
  W1 := 0;
  while W1 < 1 do begin
    W1 := W1 + 1;
    try
      WriteLn('c196.5 ', N);
      if X < 3 then Break;
      raise Exception.Create('c196.6');
    except
      on E: Exception do begin
        WriteLn('c196.7 ', E.Message);
        if W1 = 3 then Continue;
        if X <> 4 then Break;
      end;
    end;
    WriteLn('c196.8', ' E=', E, ' X=', X);
    WriteLn('c196.9 ', N);
  end;
  WriteLn('c196.10', ' E=', E, ' X=', X);
  try
    for L2 := 1 downto 0 do begin
      try
        if X < 2 then Exit;
        WriteLn('c196.11 ', L2);
        if E < 3 then raise Exception.Create('c196.12');
      except
        on E: Exception do begin
          WriteLn('c196.14 ', E.Message);
          if X < 1 then Exit;
          if L2 < 4 then raise Exception.Create('c196.13');
        end;
      end;
      WriteLn('c196.15', ' E=', E, ' X=', X);
      WriteLn('c196.16 ', L2);
    end;
    WriteLn('c196.17', ' E=', E, ' X=', X);
    Exit;
  except
    on E: Exception do begin
      WriteLn('c196.18 ', E.Message);
      if X = 0 then Exit;
    end;
  end;
  WriteLn('c196.19', ' E=', E, ' X=', X);
end;
function C196F1(N {:Integer}) {:Integer};
begin
  Result := 5;
  X := X + 3;
  C196P0(N);
end;
procedure C196;
var V {:Integer};
begin
  WriteLn('case 196');
  E := 0; X := 0;
  try
    V := C196F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C196P0(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C196F1(3);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: function C197F0(N: Integer): Integer; forward;
//fpc: function C197F1(N: Integer): Integer; forward;
function C197F0(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N <= 0 then Exit;
  if N < 0 then raise Exception.Create('c197.1');
  if N <> 1 then begin Result := 20; Exit; end;
  try
    Result := Result + 6;
    if Result > 1 then raise Exception.Create('c197.2');
  except
    WriteLn('c197.4');
    if Result < 0 then raise Exception.Create('c197.3');
    Exit;
  end;
  WriteLn('c197.5', ' E=', E, ' X=', X);
end;
function C197F1(N {:Integer}) {:Integer};
var L3 {:Integer};
var W1 {:Integer};
var W2 {:Integer};
begin
  Result := 3;
  try
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        Result := Result + 4;
        if W1 = 4 then raise Exception.Create('c197.6');
      except
        WriteLn('c197.11');
        try
          Result := Result + C197F0(N);
          if Result <> 2 then raise Exception.Create('c197.7');
        except
          WriteLn('c197.8');
          Continue;
        end;
        WriteLn('c197.9', ' X=', X);
        if C197F0(N) > 2 then WriteLn('c197.10');
      end;
      WriteLn('c197.12', ' E=', E, ' X=', X);
      Exit;
    until W1 >= 1;
    WriteLn('c197.13', ' E=', E, ' X=', X);
    try
      W2 := 0;
      repeat
        W2 := W2 + 1;
        X := X + 3;
        if X = 3 then Continue;
      until W2 >= 1;
      WriteLn('c197.14', ' E=', E, ' X=', X);
      W2 := 0;
      while W2 < 2 do begin
        W2 := W2 + 1;
        try
          Result := Result + 7;
          raise Exception.Create('c197.15');
        except
          on E: Exception do begin
            WriteLn('c197.16 ', E.Message);
            if W2 <> 1 then Continue;
          end;
        end;
        WriteLn('c197.17', ' E=', E, ' X=', X);
        try
          if W2 <> 2 then raise Exception.Create('c197.18');
          if X = 1 then Continue;
        finally
          WriteLn('c197.19', ' E=', E, ' X=', X);
          WriteLn('c197.20 ', W2);
        end;
      end;
      WriteLn('c197.21', ' E=', E, ' X=', X);
      raise Exception.Create('c197.22');
    except
      on X: Exception do begin
        WriteLn('c197.29 ', X.Message);
        W2 := 0;
        repeat
          W2 := W2 + 1;
          WriteLn('c197.23 ', Result);
          for L3 := 2 downto 0 do begin
            if L3 > 3 then Break;
            if E = 2 then raise Exception.Create('c197.24');
          end;
          WriteLn('c197.25', ' E=', E);
        until W2 >= 0;
        WriteLn('c197.26', ' E=', E);
        WriteLn('c197.27 ', Result);
        raise Exception.Create('c197.28');
      end;
    end;
    WriteLn('c197.30', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      WriteLn('c197.31');
      WriteLn('c197.32 ', X);
    until W1 >= 0;
    WriteLn('c197.33', ' E=', E, ' X=', X);
  finally
    WriteLn('c197.34', ' E=', E, ' X=', X);
  end;
end;
procedure C197;
var V {:Integer};
begin
  WriteLn('case 197');
  E := 0; X := 0;
  try
    V := C197F1(2);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    V := C197F0(1);
      WriteLn('= ', V);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C198P0(N: Integer); forward;
//fpc: function C198F1(N: Integer): Integer; forward;
procedure C198P0(N {:Integer});
begin
  if N <= 0 then Exit;
  try
    if N = 3 then Exit;
    C198P0(N - 2);
    if X > 2 then Exit;
  finally
    WriteLn('c198.1', ' E=', E, ' X=', X);
  end;
end;
function C198F1(N {:Integer}) {:Integer};
begin
  Result := 3;
  try
    if E <> 4 then begin Result := 50; Exit; end;
    C198P0(N - 1);
    Result := Result + 7;
  finally
    WriteLn('c198.2', ' E=', E, ' X=', X);
  end;
end;
procedure C198;
var V {:Integer};
begin
  WriteLn('case 198');
  E := 0; X := 0;
  try
    C198P0(4);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C199P0(N: Integer); forward;
//fpc: procedure C199P1(N: Integer); forward;
procedure C199P0(N {:Integer});
var L3 {:Integer};
var W1 {:Integer};
var W3 {:Integer};
begin
  try
    W1 := 0;
    while W1 < 1 do begin
      W1 := W1 + 1;
      try
        WriteLn('c199.1 ', W1);
        raise Exception.Create('c199.2');
      except
        on E: Exception do begin
          WriteLn('c199.9 ', E.Message);
          for L3 := 0 to 2 do begin
            if N > 1 then raise Exception.Create('c199.3');
            WriteLn('c199.4 ', X);
          end;
          WriteLn('c199.5', ' X=', X);
          W3 := 0;
          while W3 < 3 do begin
            W3 := W3 + 1;
            if W3 < 4 then raise Exception.Create('c199.6');
            X := X + 5;
          end;
          WriteLn('c199.7', ' X=', X);
          if W1 > 3 then raise Exception.Create('c199.8');
        end;
      end;
      WriteLn('c199.10', ' E=', E, ' X=', X);
    end;
    WriteLn('c199.11', ' E=', E, ' X=', X);
    if X > 0 then raise Exception.Create('c199.12');
  finally
    WriteLn('c199.13', ' E=', E, ' X=', X);
  end;
end;
procedure C199P1(N {:Integer});
var L2 {:Integer};
begin
  if N <= 0 then begin WriteLn('c199.14 base'); Exit; end;
  try
    E := E + 2;
    raise Exception.Create('c199.15');
  except
    on E: Exception do begin
      WriteLn('c199.17 ', E.Message);
      if N < 1 then raise Exception.Create('c199.16');
    end;
  end;
  WriteLn('c199.18', ' E=', E, ' X=', X);
  try
    try
      E := E + 4;
      if N > 1 then Exit;
      raise Exception.Create('c199.19');
    except
      on X: Exception do begin
        WriteLn('c199.22 ', X.Message);
        try
          if N > 0 then Exit;
          if E <> 1 then raise Exception.Create('c199.20');
        finally
          WriteLn('c199.21', ' E=', E);
          E := E + 4;
        end;
        if N = 4 then Exit;
        if N > 1 then Exit;
      end;
    end;
    WriteLn('c199.23', ' E=', E, ' X=', X);
    try
      X := X + 5;
      raise Exception.Create('c199.24');
    except
      on E: Exception do begin
        WriteLn('c199.25 ', E.Message);
        X := X + 5;
        C199P0(N - 1);
        Exit;
      end;
    end;
    WriteLn('c199.26', ' E=', E, ' X=', X);
    raise Exception.Create('c199.27');
  except
    on X: Exception do begin
      WriteLn('c199.30 ', X.Message);
      for L2 := 1 downto 0 do begin
        try
          if E = 3 then Break;
        finally
          WriteLn('c199.28', ' E=', E);
          E := E + 4;
        end;
      end;
      WriteLn('c199.29', ' E=', E);
      if N = 3 then raise;
    end;
  end;
  WriteLn('c199.31', ' E=', E, ' X=', X);
end;
procedure C199;
var V {:Integer};
begin
  WriteLn('case 199');
  E := 0; X := 0;
  try
    C199P1(1);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C199P0(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
end;
//fpc: procedure C200P0(N: Integer); forward;
//fpc: procedure C200P1(N: Integer); forward;
//fpc: function C200F2(N: Integer): Integer; forward;
procedure C200P0(N {:Integer});
var W1 {:Integer};
begin
  if N <= 0 then Exit;
  W1 := 0;
  while W1 < 0 do begin
    W1 := W1 + 1;
    E := E + 2;
    if X < 4 then Continue;
  end;
  WriteLn('c200.1', ' E=', E, ' X=', X);
  if X <> 0 then raise Exception.Create('c200.2');
end;
procedure C200P1(N {:Integer});
begin
  if E > 0 then Exit;
  X := X + 7;
end;
function C200F2(N {:Integer}) {:Integer};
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
        if N = 1 then begin Result := 13; Exit; end;
        W3 := 0;
        repeat
          W3 := W3 + 1;
          X := X + 3;
          if E > 0 then begin Result := 97; Exit; end;
        until W3 >= 1;
        WriteLn('c200.3', ' E=', E, ' X=', X);
      except
        on E: Exception do begin
          WriteLn('c200.11 ', E.Message);
          try
            if Result <> 2 then raise Exception.Create('c200.4');
            V := C200F2(N - 1) + 3;
            WriteLn('c200.5 ', V);
            if X < 4 then raise Exception.Create('c200.6');
          except
            on E: Exception do begin
              WriteLn('c200.8 ', E.Message);
              if W1 > 0 then Continue;
              WriteLn('c200.7 ', W1);
              Continue;
            end;
          end;
          WriteLn('c200.9', ' X=', X);
          if X < 4 then raise;
          raise Exception.Create('c200.10');
        end;
      end;
      WriteLn('c200.12', ' E=', E, ' X=', X);
      try
        if N > 2 then Break;
        W3 := 0;
        while W3 < 3 do begin
          W3 := W3 + 1;
          if E < 1 then Break;
        end;
        WriteLn('c200.13', ' E=', E, ' X=', X);
      finally
        WriteLn('c200.14', ' E=', E, ' X=', X);
      end;
    until W1 >= 2;
    WriteLn('c200.15', ' E=', E, ' X=', X);
    W1 := 0;
    repeat
      W1 := W1 + 1;
      try
        Result := Result + 9;
        WriteLn('c200.16');
        raise Exception.Create('c200.17');
      except
        on E: Exception do begin
          WriteLn('c200.18 ', E.Message);
          raise;
        end;
      end;
      WriteLn('c200.19', ' E=', E, ' X=', X);
    until W1 >= 1;
    WriteLn('c200.20', ' E=', E, ' X=', X);
  finally
    WriteLn('c200.21', ' E=', E, ' X=', X);
  end;
end;
procedure C200;
var V {:Integer};
begin
  WriteLn('case 200');
  E := 0; X := 0;
  try
    C200P1(2);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  try
    C200P1(3);
  except
    on E: Exception do WriteLn('escaped ', E.Message);
  end;
  WriteLn('E=', E, ' ', 'X=', X);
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
