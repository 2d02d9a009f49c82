// Built-ins by kind: constants take no brackets, procedures give no value, counts are checked.
var X, Y;
begin
  X := 5;
  Y := Dec(X);
  WriteLn(X, ' [', Y, ']');
  Inc(5);
  Inc(X, 10);
  WriteLn(X, ' ', VarIsNull(Null), ' ', Assigned(Unassigned), ' ', Assigned(nil), ' ', Assigned(X));
  X := Now;
  X := Now();
  X := Date;
  WriteLn(Copy('Hello', 2, 3), ' ', Round(2.5), ' ', Round(3.5), ' ', IntToHex(-1, 2));
  X := array[0..5];
  WriteLn(VarToStr(Copy(X, 10, 2)), '|', Length(Copy(X, 2, 3)), ' ', High(Copy(X, 4, 10)));
  WriteLn(IsValidIdent('_a1'), ' ', IsValidIdent('1a'), ' ', CompareStr('b', 'a'), ' ', UpperCase('äx'));
  X := Date();
end;
(* expected:
4 []
14 TRUE FALSE FALSE TRUE
ell 2 4 FFFFFFFFFFFFFFFF
|3 1
TRUE FALSE 1 äX
Line: 17, Char: 13: Invalid type cast or type mismatch
*)
