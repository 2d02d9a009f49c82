var A {:array[1..5] of Integer}; M {:array[0..2, 0..2] of Integer}; I {:Integer}; J {:Integer}; S {:Integer};
procedure Fill(var X {:Integer}; V {:Integer});
begin
  X := V;
end;
begin
  {$IFNDEF FPC} A := array[1..5]; M := array[2, 2]; {$ENDIF}
  for I := 1 to 5 do A[I] := I * I;
  S := 0;
  for I := Low(A) to High(A) do S := S + A[I];
  WriteLn(S, ' ', Length(A), ' ', A[3]);
  for I := 0 to 2 do
    for J := 0 to 2 do M[I, J] := I * 3 + J;
  WriteLn(M[1, 2], ' ', M[2, 0]);
  Fill(A[2], 99);
  WriteLn(A[2]);
end;
