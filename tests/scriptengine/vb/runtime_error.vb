' A run-time error ends the script with its line and column.
Dim a(2)

Sub Deep
  a(5) = 1
End Sub

Console.WriteLn "before"
Deep
Console.WriteLn "never"

' expected:
' before
' Line: 5, Char: 8: Variant or safe array index out of bounds
