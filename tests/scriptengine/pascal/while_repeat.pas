var I {:Integer}; S {:Integer};
begin
  I := 0; S := 0;
  while I < 10 do begin I := I + 1; S := S + I; end;
  WriteLn(I, ' ', S);
  repeat I := I - 3; Write(I, ' ') until I <= 0;
  WriteLn;
  repeat WriteLn('once') until True;
  while False do WriteLn('never');
end;
