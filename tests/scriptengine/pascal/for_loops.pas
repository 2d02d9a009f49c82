var I {:Integer}; J {:Integer}; N {:Integer};
begin
  for I := 1 to 5 do Write(I, ' ');
  WriteLn;
  for I := 5 downto 1 do Write(I, ' ');
  WriteLn;
  N := 0;
  for I := 1 to 0 do N := N + 1;
  WriteLn('empty ', N);
  for I := 1 to 3 do
    for J := I to 3 do Write(I * 10 + J, ' ');
  WriteLn;
  N := 3;
  for I := 1 to N do N := N + 0;
  WriteLn(N);
end;
