' GetRef: a procedure of the script as a value that calls it.
Function Twice(n)
  Twice = n * 2
End Function

Sub Hello(who)
  Console.WriteLn "hello " & who
End Sub

Dim f, g
Set f = GetRef("Twice")
Set g = GetRef("hello")
Console.WriteLn f(21)
g("world")
Call g("again")
Console.WriteLn TypeName(f)
Try
  Set f = GetRef("Missing")
Catch e As Exception
  Console.WriteLn e.Message
End Try

' expected:
' 42
' hello world
' hello again
' Object
' Undeclared identifier: 'Missing'
