' A Catch whose variable is named like a module variable, left by every way out: afterwards the name
' is the module variable's again.
Dim e, x, i, log
e = 15
For i = 1 To 3
  Try
    Throw New Exception("for")
  Catch e As Exception
    Exit For
  End Try
Next
Console.WriteLn "Exit For: e=" & e & " i=" & i
e = 16
Console.WriteLn "stored: e=" & e

Sub ExitDo()
  Do
    Try
      Throw New Exception("do")
    Catch e As Exception
      Exit Do
    End Try
  Loop
  e = e + 1
  Console.WriteLn "Exit Do: e=" & e
End Sub
ExitDo

Sub ExitSub()
  Try
    Try
      Throw New Exception("sub")
    Catch e As Exception
      Exit Sub
    End Try
  Finally
    Console.WriteLn "Finally after Exit Sub: e=" & e
  End Try
End Sub
ExitSub

Function Returns(n)
  Try
    Try
      Throw New Exception("function")
    Catch e As Exception
      If n = 1 Then Return e.Message & " " & n
      Returns = e.Message
      Exit Function
    End Try
  Finally
    e = e * 2
  End Try
End Function
Console.WriteLn Returns(1) & ", e=" & e
Console.WriteLn Returns(2) & ", e=" & e

x = "module x"
For i = 1 To 3
  Try
    Throw New Exception("outer")
  Catch e As Exception
    Try
      Throw New Exception("inner")
    Catch x As Exception
      Console.WriteLn e.Message & " " & x.Message
      If i = 2 Then Exit For
    End Try
  End Try
Next
Console.WriteLn "out of two: i=" & i & " e=" & e & " x=" & x

Try
  Try
    Throw New Exception("first")
  Catch e As Exception
    Throw New Exception("second after " & e.Message)
  End Try
Catch x As Exception
  Console.WriteLn x.Message & ", e=" & e
End Try
Try
  Try
    Throw New Exception("again")
  Catch e As Exception
    Throw
  End Try
Catch
  Console.WriteLn "thrown again, e=" & e
End Try
Try
  Throw New Exception("normal end")
Catch e As Exception
  log = e.Message
End Try
Console.WriteLn log & ", e=" & e

' expected:
' Exit For: e=15 i=1
' stored: e=16
' Exit Do: e=17
' Finally after Exit Sub: e=17
' function 1, e=34
' function, e=68
' outer inner
' outer inner
' out of two: i=2 e=68 x=module x
' second after first, e=68
' thrown again, e=68
' normal end, e=68
