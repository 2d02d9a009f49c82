uses SysUtils;
procedure Plain(N {:Integer});
begin
  if N > 0 then Exit;
  WriteLn('  plain end');
end;
procedure InTry(N {:Integer});
begin
  try
    if N > 0 then Exit;
    WriteLn('  try end');
  except
    WriteLn('  not reached');
  end;
  WriteLn('  after try');
end;
procedure InHandler(N {:Integer});
begin
  try
    raise Exception.Create('inner');
  except
    on E: Exception do begin
      WriteLn('  handling ', E.Message);
      if N > 0 then Exit;
    end;
  end;
  WriteLn('  after handler');
end;
procedure InFinallyTry(N {:Integer});
begin
  try
    if N > 0 then Exit;
    WriteLn('  try end');
  finally
    WriteLn('  own finally');
  end;
  WriteLn('  after finally');
end;
procedure FinallyInExcept(N {:Integer});
begin
  try
    try
      if N > 0 then Exit;
      WriteLn('  inner end');
    finally
      WriteLn('  inner finally');
    end;
  except
    WriteLn('  not reached');
  end;
  WriteLn('  after both');
end;
procedure ExceptInFinally(N {:Integer});
begin
  try
    try
      raise Exception.Create('deep');
    except
      on E: Exception do begin
        WriteLn('  caught ', E.Message);
        if N > 0 then Exit;
      end;
    end;
    WriteLn('  inner after');
  finally
    WriteLn('  outer finally');
  end;
  WriteLn('  after both');
end;
procedure InLoop(N {:Integer});
var I {:Integer};
begin
  try
    for I := 1 to 4 do begin
      if I = 2 then Continue;
      WriteLn('  loop ', I);
      if I = N + 2 then Exit;
      if I = 3 then Break;
    end;
    WriteLn('  loop done');
  finally
    WriteLn('  loop finally');
  end;
end;
function Counted(N {:Integer}) {:Integer};
var I {:Integer};
begin
  Result := 0;
  for I := 1 to 5 do
    try
      if I = 2 then Continue;
      Result := Result + I;
      if I = N + 3 then raise Exception.Create('stop');
    except
      Result := Result * 10;
      Exit;
    end;
end;
procedure Callee(Kind {:Integer}; N {:Integer});
var R {:Integer};
begin
  case Kind of
    0: Plain(N);
    1: InTry(N);
    2: InHandler(N);
    3: InFinallyTry(N);
    4: FinallyInExcept(N);
    5: ExceptInFinally(N);
    6: InLoop(N);
  else
    begin
      R := Counted(N) + 1;
      WriteLn('  counted ', R);
    end;
  end;
end;
procedure Caller(Way {:Integer}; Kind {:Integer}; N {:Integer});
var I {:Integer};
begin
  case Way of
    0: Callee(Kind, N);
    1: try
         Callee(Kind, N);
         WriteLn(' back in try');
       except
         WriteLn(' not reached');
       end;
    2: try
         Callee(Kind, N);
         WriteLn(' back in try');
       finally
         WriteLn(' caller finally');
       end;
  else
    for I := 1 to 3 do
      try
        try
          if I = 2 then Continue;
          Callee(Kind, N);
          if I = 3 then Break;
          WriteLn(' back in loop ', I);
        finally
          WriteLn(' caller finally ', I);
        end;
      except
        WriteLn(' not reached');
      end;
  end;
  WriteLn(' caller end');
end;
var Way {:Integer}; Kind {:Integer}; N {:Integer};
begin
  for Kind := 0 to 7 do
    for Way := 0 to 3 do
      for N := 0 to 1 do begin
        WriteLn('kind ', Kind, ' way ', Way, ' n ', N);
        Caller(Way, Kind, N);
      end;
end;
