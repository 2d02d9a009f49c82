' For with and without Step, negative and fractional steps; the end is read once.
Dim i, s, n
s = ""
For i = 1 To 5 : s = s & i : Next
Console.WriteLn s & " after " & i
s = ""
For i = 10 To 1 Step -3
  s = s & i & " "
Next
Console.WriteLn s & "after " & i
s = ""
For i = 0 To 1 Step 0.25
  s = s & i & ";"
Next
Console.WriteLn s
n = 3
For i = 1 To n
  n = 10
  s = i
Next
Console.WriteLn "end read once: " & s
For i = 5 To 1
  Console.WriteLn "never"
Next
Console.WriteLn "empty loop leaves " & i

Sub Local
  Dim k, t
  For k = 1 To 3
    t = t + k
  Next
  Console.WriteLn "local " & t & " " & k
End Sub

Local

' expected:
' 12345 after 6
' 10 7 4 1 after -2
' 0;0.25;0.5;0.75;1;
' end read once: 3
' empty loop leaves 5
' local 6 4
