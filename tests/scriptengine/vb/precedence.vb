' Operator precedence from Imp up to ^; Not and the signs bind to the operand after them.
Console.WriteLn 7 Mod 3 * 2    ' Mod binds more loosely than *
Console.WriteLn 17 \ 4 * 2     ' \ more loosely than *
Console.WriteLn 10 Mod 7 \ 2   ' Mod more loosely than \
Console.WriteLn -2 ^ 2         ' (-2) ^ 2
Console.WriteLn 2 ^ 3 ^ 2      ' left to right
Console.WriteLn Not 1 = 2      ' (Not 1) = 2
Console.WriteLn Not (1 = 2)
Console.WriteLn 1 + 2 & 3 + 4  ' & below +
Console.WriteLn 1 < 2 = True   ' left to right
Console.WriteLn True Imp False
Console.WriteLn False Imp False
Console.WriteLn True Eqv False
Console.WriteLn 3 Eqv 5        ' bitwise on integers
Console.WriteLn 5 Xor 3
Console.WriteLn 12 And 10      ' And and Or give the operand that decided
Console.WriteLn 0 Or 6
Console.WriteLn 1 Or 0 And 0   ' And above Or
Console.WriteLn 10 / 4
Console.WriteLn 2 + 3 * 4 - 1

' expected:
' 1
' 2
' 1
' 4
' 64
' False
' True
' 37
' True
' False
' True
' False
' -7
' 6
' 10
' 6
' 1
' 2.5
' 13
