uses SysUtils;
//fpc: function IsOdd(N: Integer): Boolean; forward;
procedure Early(Flag {:Boolean});
begin
  WriteLn('start');
  if Flag then Exit;
  WriteLn('end');
end;
function Depth(N {:Integer}) {:Integer};
begin
  Result := 0;
  if N = 0 then Exit;
  Result := Depth(N - 1) + 1;
end;
function Guarded(N {:Integer}) {:Integer};
begin
  Result := N;
  try
    WriteLn('guarded ', N);
    if N > 1 then Exit;
    raise Exception.Create('small ' + IntToStr(N));
  except
    on E: Exception do begin
      WriteLn('handled ', E.Message);
      Result := -N;
      Exit;
    end;
  end;
  WriteLn('not reached');
end;
procedure Hanoi(N {:Integer}; Src {:string}; Dst {:string}; Via {:string});
begin
  if N = 0 then Exit;
  Hanoi(N - 1, Src, Via, Dst);
  WriteLn(Src, ' -> ', Dst);
  Hanoi(N - 1, Via, Dst, Src);
end;
function IsEven(N {:Integer}) {:Boolean};
begin
  Result := True;
  if N = 0 then Exit;
  Result := IsOdd(N - 1);
end;
function IsOdd(N {:Integer}) {:Boolean};
begin
  Result := False;
  if N = 0 then Exit;
  Result := IsEven(N - 1);
end;
function FirstOver(Limit {:Integer}) {:Integer};
var I {:Integer}; J {:Integer};
begin
  Result := -1;
  for I := 1 to 5 do begin
    J := 0;
    while True do begin
      J := J + 1;
      if J > I then Break;
      if (I + J) mod 2 = 0 then Continue;
      if I * J > Limit then begin
        Result := I * 10 + J;
        Exit;
      end;
    end;
  end;
end;
var R {:Integer}; I {:Integer};
begin
  Early(True);
  WriteLn('after');
  Early(False);
  R := Depth(3);
  WriteLn('depth ', R);
  R := Depth(5) * 2 + Depth(0);
  WriteLn('expression ', R);
  for I := 1 to 3 do begin
    try
      R := Guarded(I);
      WriteLn('result ', R);
    finally
      WriteLn('caller finally ', I);
    end;
  end;
  Hanoi(3, 'A', 'C', 'B');
  WriteLn(IsEven(10), ' ', IsOdd(10), ' ', IsEven(7), ' ', IsOdd(7));
  R := FirstOver(6);
  WriteLn('first over ', R, ' ', FirstOver(100));
  Exit;
  WriteLn('not reached');
end;
