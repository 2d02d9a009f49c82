' Erase leaves the variable Empty, an array as any other value.
Dim a(2), b
a(1) = "one"
b = 7
Erase a
Erase b
Console.WriteLn TypeName(a) & " " & IsEmpty(b)

Sub P
  Dim c(1)
  Erase c
  Console.WriteLn IsArray(c)
End Sub

P

' expected:
' Empty True
' False
