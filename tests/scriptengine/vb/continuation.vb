' A line continues on the next after _ and blanks.
Dim total
total = 1 + _
        2 + _
        3
Console.WriteLn total
Console.WriteLn "a" & _
   "b"

Sub Many(a, _
         b)
  Console.WriteLn a & b
End Sub

Many 1, _
     2
If total = 6 _
Then Console.WriteLn "If across lines"
Console.WriteLn "blanks after the mark" _   
   & " are allowed"

' expected:
' 6
' ab
' 12
' If across lines
' blanks after the mark are allowed
