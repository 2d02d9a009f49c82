' Dim: plain variables, initial values, arrays with and without bounds, typed elements, locals.
Dim x
Dim y = 5, z = y * 2
Dim a(3)
Dim m(2, 3) As Integer
Dim s(1) As String
Dim e()
Console.WriteLn TypeName(x) & " " & y & " " & z
a(0) = "zero" : a(3) = 3
Console.WriteLn LBound(a) & ".." & UBound(a) & " " & a(0) & " " & a(3) & " " & TypeName(a(1))
m(2, 3) = 7.6
Console.WriteLn UBound(m, 1) & " " & UBound(m, 2) & " " & m(2, 3) & " " & m(0, 0) & " " & TypeName(m)
Console.WriteLn "[" & s(0) & "] " & TypeName(s(1)) & " " & VarType(s)
Console.WriteLn TypeName(e) & " " & IsArray(e) & " " & IsArray(a)

Sub Local
  Dim i, t(1)
  t(1) = "local"
  i = 41
  Console.WriteLn t(1) & " " & (i + 1)
End Sub

Local

' expected:
' Empty 5 10
' 0..3 zero 3 Empty
' 2 3 8 0 Integer()
' [] String 8200
' Empty False True
' local 42
