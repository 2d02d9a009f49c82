uses SysUtils;
procedure Guarded(Stop {:Integer});
begin
  try
    WriteLn('body ', Stop);
    if Stop = 1 then Exit;
    if Stop = 2 then raise Exception.Create('stop');
    WriteLn('body done');
  finally
    WriteLn('finally ', Stop);
  end;
  WriteLn('after');
end;
var I {:Integer};
begin
  Guarded(0);
  Guarded(1);
  try
    Guarded(2);
  except
    on E: Exception do WriteLn('caught ', E.Message);
  end;
  for I := 1 to 3 do
    try
      if I = 2 then Continue;
      WriteLn('loop ', I);
    finally
      WriteLn('loop finally ', I);
    end;
end;
