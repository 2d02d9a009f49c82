' Redim makes a new array; Preserve keeps the elements both shapes share.
Dim a, g
ReDim a(2)
a(0) = "a" : a(1) = "b" : a(2) = "c"
ReDim Preserve a(4)
Console.WriteLn UBound(a) & " " & a(0) & a(1) & a(2) & " [" & a(4) & "]"
ReDim Preserve a(1)
Console.WriteLn UBound(a) & " " & a(0) & a(1)
ReDim a(1)
Console.WriteLn "[" & a(0) & "]"
ReDim g(1, 1)
g(1, 1) = "x"
ReDim Preserve g(1, 2)
Console.WriteLn UBound(g, 2) & " " & g(1, 1)

Sub Grow
  Dim t
  ReDim t(1) As Integer
  t(1) = 5
  ReDim Preserve t(3) As Integer
  Console.WriteLn UBound(t) & " " & t(1) & " " & t(3) & " " & TypeName(t)
End Sub

Grow

' expected:
' 4 abc []
' 1 ab
' []
' 2 x
' 3 5 0 Integer()
