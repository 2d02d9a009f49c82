' Functions and Subs: ByRef (the default) and ByVal, recursion, Return, empty brackets.
Sub Twice(ByRef a, ByVal b)
  a = a * 2
  b = b * 2
End Sub

Sub Inc(n)
  n = n + 1
End Sub

Function Fact(n)
  If n <= 1 Then
    Fact = 1
  Else
    Fact = n * Fact(n - 1)
  End If
End Function

Function Fib(n)
  If n < 2 Then Return n
  Return Fib(n - 1) + Fib(n - 2)
End Function

Function NoValue()
End Function

Sub Main()
  Console.WriteLn "empty brackets"
End Sub

Function Args(a, b, c)
  Args = a & b & c
End Function

Sub SetElement(e)
  e = "set"
End Sub

Dim x, y, arr(1)
x = 1 : y = 1
Twice x, y
Console.WriteLn x & " " & y
Inc x
Console.WriteLn "ByRef by default: " & x
Console.WriteLn Fact(10)
Console.WriteLn Fib(15)
Console.WriteLn TypeName(NoValue())
Main
Call Main()
Console.WriteLn Args(1, "-", 2)
SetElement arr(0)
Console.WriteLn "element by reference: " & arr(0)

' expected:
' 2 1
' ByRef by default: 3
' 3628800
' 610
' Empty
' empty brackets
' empty brackets
' 1-2
' element by reference: set
