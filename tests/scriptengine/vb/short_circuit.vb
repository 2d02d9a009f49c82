' Or and And evaluate their right operand only when it decides, and give that operand's value.
Dim calls, x
calls = 0

Function B(v)
  calls = calls + 1
  B = v
End Function

x = 0 Or B(5)
Console.WriteLn x & " calls=" & calls
x = 3 Or B(5)
Console.WriteLn x & " calls=" & calls
x = 0 And B(5)
Console.WriteLn x & " calls=" & calls
If B(True) Or B(False) Then Console.WriteLn "then, calls=" & calls
If B(False) And B(True) Then
  Console.WriteLn "never"
Else
  Console.WriteLn "else, calls=" & calls
End If

' expected:
' 5 calls=1
' 3 calls=1
' 0 calls=1
' then, calls=2
' else, calls=3
