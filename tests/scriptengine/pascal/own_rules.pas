// Where the language keeps its own rules: and/or return the operand that decided, sets are 32-bit
// masks, a for loop reads its end value after setting the counter, Length stops at #0.
var I, N, S;
function Noisy(V);
begin
  WriteLn('evaluated ', V);
  Result := V;
end;
begin
  WriteLn(2 or 5, ' ', 0 or 5, ' ', 2 and 5, ' ', 0 and 5);
  WriteLn(True or Noisy(1));
  WriteLn(False and Noisy(2));
  WriteLn(Noisy(0) or Noisy(3));
  S := [1, 3..5];
  WriteLn(S, ' ', 3 in S, ' ', 2 in S, ' ', 31 in [31]);
  I := 10;
  N := 0;
  for I := 1 to I + 2 do N := N + 1;
  WriteLn(N);
  WriteLn(Length('ab'#0'cd'), ' ', Length('abc'));
  WriteLn(Format('%d items', 5), ' ', Format('%d items', [5]), ' ', Format('%s-%s', 'a', 'b'));
  WriteLn(Abs(-3), ' ', Ord('A'), ' ', Ord(''), ' ', Odd(3));
end;
(* expected:
2 5 5 0
TRUE
FALSE
evaluated 0
evaluated 3
3
58 TRUE FALSE TRUE
3
2 3
5 items 32 items a-b
3 65 0 TRUE
*)
