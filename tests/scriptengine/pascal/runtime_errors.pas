// A run-time error names the line and column of the failing call.
procedure Deep(N);
begin
  if N = 0 then
    Missing(N)
  else
    Deep(N - 1);
end;
begin
  WriteLn('start');
  Deep(3);
end;
(* expected:
start
Line: 5, Char: 14: Undeclared identifier: 'Missing'
*)
