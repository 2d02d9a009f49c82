' Try with typed Catch blocks tried in order, an untyped Catch for the rest, Finally, and Throw
' alone raising the handled exception again.
Sub Fail(kind)
  If kind = 1 Then Throw New EConvertError("bad number")
  If kind = 2 Then Throw New Exception("plain")
  Dim z
  z = 1 \ 0
End Sub

Dim k
For k = 1 To 3
  Try
    Fail k
  Catch e As EConvertError
    Console.WriteLn "typed: " & e.Message & " (" & e.ClassName & ")"
  Catch e As EDivByZero
    Console.WriteLn "division: " & e.Message
  Catch
    Console.WriteLn "untyped catch"
  End Try
Next
Try
  Console.WriteLn "body"
Finally
  Console.WriteLn "finally after the body"
End Try
Try
  Try
    Fail 1
  Finally
    Console.WriteLn "finally on the way out"
  End Try
Catch e As Exception
  Console.WriteLn "outer caught " & e.Message
End Try
Try
  Try
    Fail 2
  Catch e As Exception
    Console.WriteLn "throwing again: " & e.Message
    Throw
  End Try
Catch e As Exception
  Console.WriteLn "caught again: " & e.Message
End Try
Try
  Try
    Fail 1
  Catch e As EDivByZero
    Console.WriteLn "no typed Catch matches"
  End Try
Catch e As Exception
  Console.WriteLn "passed on: " & e.Message
End Try
Try
  Fail 1
Catch e As EDivByZero
  Console.WriteLn "not this one"
Catch
  Console.WriteLn "untyped after typed"
Finally
  Console.WriteLn "and finally"
End Try

' expected:
' typed: bad number (EConvertError)
' untyped catch
' division: Division by zero
' body
' finally after the body
' finally on the way out
' outer caught bad number
' throwing again: plain
' caught again: plain
' passed on: bad number
' untyped after typed
' and finally
