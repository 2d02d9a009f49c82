var A {:Integer}; B {:Integer};
begin
  A := 17; B := 5;
  WriteLn(A + B, ' ', A - B, ' ', A * B, ' ', A div B, ' ', A mod B);
  WriteLn(-A div B, ' ', -A mod B, ' ', A div -B, ' ', 2 + 3 * 4 - 10 div 3);
  WriteLn((2 + 3) * 4, ' ', -(A - B * 4), ' ', A shl 3, ' ', A shr 2);
  WriteLn(A xor B, ' ', not 0, ' ', not -1);
end;
