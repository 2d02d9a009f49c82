procedure Classify(N {:Integer});
begin
  if N < 0 then
    WriteLn(N, ' negative')
  else if N = 0 then
    WriteLn(N, ' zero')
  else if (N > 0) and (N < 10) then
    WriteLn(N, ' small')
  else
    WriteLn(N, ' large');
end;
begin
  Classify(-5); Classify(0); Classify(3); Classify(42);
  if not (1 > 2) then WriteLn('not');
  if (1 > 2) or (3 > 2) then WriteLn('or');
  if True then if False then WriteLn('inner') else WriteLn('dangling else');
end;
