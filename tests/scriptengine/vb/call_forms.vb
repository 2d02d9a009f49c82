' Calls: arguments without brackets, in brackets with Call, one argument in brackets, and a
' function's result dropped.
Sub Show(a, b)
  Console.WriteLn "Show " & a & " " & b
End Sub

Sub One(a)
  Console.WriteLn "One " & a
End Sub

Function Sum(a, b)
  Sum = a + b
End Function

Function NoArgs
  NoArgs = "no args"
End Function

Show 1, 2
Call Show(3, 4)
Show (5), 6
One 7
One(8)
Call One(9)
Dim r
r = Sum(1, 2)
Console.WriteLn r & " " & Sum(3, 4)
Sum 5, 6
Call Sum(7, 8)
Console.WriteLn NoArgs & " " & NoArgs()
Console.WriteLn Len("abc") & " " & UCase("x")
Console.WriteLn

' expected:
' Show 1 2
' Show 3 4
' Show 5 6
' One 7
' One 8
' One 9
' 3 7
' no args no args
' 3 X
'
