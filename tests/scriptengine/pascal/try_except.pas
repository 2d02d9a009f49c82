uses SysUtils;
procedure Fail(Msg {:string});
begin
  raise Exception.Create(Msg);
end;
var Zero {:Integer}; X {:Integer};
begin
  try
    Fail('first');
    WriteLn('not reached');
  except
    on E: Exception do WriteLn('caught: ', E.Message);
  end;
  Zero := 0;
  try
    X := 10 div Zero;
  except
    on E: EConvertError do WriteLn('wrong handler');
    on E: EDivByZero do WriteLn(E.ClassName, ': ', E.Message);
  end;
  try
    try
      Fail('inner');
    except
      on E: Exception do begin WriteLn('handling ', E.Message); raise; end;
    end;
  except
    on E: Exception do WriteLn('outer got ', E.Message);
  end;
  try
    StrToInt('12x');
  except
    WriteLn('plain except');
  end;
  WriteLn('end');
end;
