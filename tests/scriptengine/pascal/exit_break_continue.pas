function FirstMultiple(N {:Integer}; Limit {:Integer}) {:Integer};
var I {:Integer};
begin
  Result := -1;
  for I := 1 to Limit do
    if I mod N = 0 then begin
      Result := I;
      Exit;
    end;
end;
var I {:Integer}; Odds {:Integer};
begin
  WriteLn(FirstMultiple(7, 100), ' ', FirstMultiple(70, 50));
  Odds := 0;
  for I := 1 to 20 do begin
    if I mod 2 = 0 then Continue;
    if I > 15 then Break;
    Odds := Odds + 1;
  end;
  WriteLn(Odds);
  I := 0;
  repeat
    I := I + 1;
    if I = 3 then Continue;
    Write(I, ' ');
  until I >= 5;
  WriteLn;
  WriteLn('before exit');
  Exit;
  WriteLn('not reached');
end;
