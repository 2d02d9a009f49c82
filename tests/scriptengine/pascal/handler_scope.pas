uses SysUtils;
// Handlers whose variable is named like a global, left by every way out: afterwards the name is the
// global's again.
var E {:Integer};
var X {:Integer};
var Msg {:String};

procedure StoreAfterBreak;
var I {:Integer};
begin
  for I := 1 to 3 do
    try
      raise Exception.Create('x');
    except
      on E: Exception do Break;
    end;
  E := 99;
end;

procedure ReadAfterContinue;
var I {:Integer};
begin
  E := 42;
  for I := 1 to 2 do
    try
      raise Exception.Create('y');
    except
      on E: Exception do begin
        WriteLn('handling ', E.Message);
        Continue;
      end;
    end;
  WriteLn('E=', E);
end;

procedure FinallyAfterExit;
var I {:Integer};
begin
  Msg := 'global text';
  try
    for I := 1 to 3 do
      try
        raise Exception.Create('exception text');
      except
        on Msg: Exception do if I = 2 then Exit;
      end;
  finally
    WriteLn(Msg);
  end;
end;

function ExitWithResult(N {:Integer}) {:Integer};
begin
  Result := 0;
  try
    try
      raise Exception.Create('z');
    except
      on E: Exception do begin
        Result := N;
        Exit;
      end;
    end;
  finally
    E := E + N;
    WriteLn('finally E=', E);
  end;
end;

procedure OutOfNestedHandlers;
var I {:Integer};
var W {:Integer};
begin
  E := 5;
  X := 6;
  W := 0;
  while W < 3 do begin
    W := W + 1;
    try
      raise Exception.Create('outer');
    except
      on E: Exception do
        try
          raise Exception.Create('inner');
        except
          on X: Exception do begin
            WriteLn(E.Message, ' ', X.Message);
            if W = 1 then Continue;
            if W = 2 then Break;
          end;
        end;
    end;
  end;
  WriteLn('W=', W, ' E=', E, ' X=', X);
  for I := 1 to 2 do
    try
      raise Exception.Create('outer');
    except
      on E: Exception do
        try
          raise Exception.Create('inner');
        except
          on E: Exception do begin
            WriteLn('inner ', E.Message);
            Break;
          end;
        end;
    end;
  E := E * 10;
  WriteLn('I=', I, ' E=', E);
end;

procedure RaiseOutOfHandler;
begin
  E := 7;
  try
    try
      raise Exception.Create('first');
    except
      on E: Exception do raise Exception.Create('second from ' + E.Message);
    end;
  except
    WriteLn('caught, E=', E);
  end;
  try
    try
      raise Exception.Create('again');
    except
      on E: Exception do raise;
    end;
  except
    on X: Exception do WriteLn('reraised ', X.Message, ', E=', E);
  end;
  E := E + 1;
end;

procedure RaiseThroughFinally;
begin
  E := 3;
  try
    try
      raise Exception.Create('inner');
    except
      on E: Exception do raise Exception.Create('out of ' + E.Message);
    end;
  finally
    WriteLn('finally E=', E);
    E := 30;
  end;
end;

procedure RepeatAndEnd;
var I {:Integer};
begin
  I := 0;
  repeat
    I := I + 1;
    try
      if I < 3 then raise Exception.Create('r');
    except
      on E: Exception do if I = 1 then Continue else Break;
    end;
    WriteLn('not reached');
  until I >= 5;
  E := E + I;
  try
    raise Exception.Create('plain end');
  except
    on E: Exception do WriteLn(E.Message);
  end;
  E := E + 100;
end;

begin
  E := 1;
  StoreAfterBreak;
  WriteLn('E=', E);
  ReadAfterContinue;
  FinallyAfterExit;
  WriteLn('Msg=', Msg);
  E := 0;
  X := ExitWithResult(4);
  WriteLn('result ', X, ' E=', E);
  OutOfNestedHandlers;
  RaiseOutOfHandler;
  WriteLn('E=', E);
  try
    RaiseThroughFinally;
  except
    on X: Exception do WriteLn(X.Message, ', E=', E);
  end;
  E := 0;
  RepeatAndEnd;
  WriteLn('E=', E);
end;
