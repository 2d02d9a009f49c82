' Counting loops at the ends of the Int64 range (which scripts reach by overflow) stop where the next
' step would pass the end value; the counter keeps its last value. Negating the most negative value
' of a type gives what 0 - x gives.
Dim big, top, bottom
big = 2147483647 + 1
big = big * big
top = (big - 1) + big
bottom = -top - 1
Console.WriteLn top & " " & bottom & " " & TypeName(top)

Sub Count(first, last, stp)
  Dim k, s, n
  n = 0
  For k = first To last Step stp
    s = s & " " & (k - first)
    n = n + 1
    If n > 5 Then Exit For
  Next
  Console.WriteLn "step " & stp & ":" & s & " (" & n & ") at " & (k - first)
End Sub

Count top - 2, top, 1
Count top - 2, top, 5
Count top - 7, top, 5
Count bottom + 2, bottom, -1
Count bottom + 2, bottom, -5
Count bottom + 7, bottom, -5
Count top, top, 1
Count bottom, bottom, -1
Count 1, 10, top
Count -1, -10, bottom

Dim i, n
n = 0
For i = top - 2 To top
  n = n + 1
  If n > 5 Then Exit For
Next
Console.WriteLn "global up " & n & " " & (i = top)
n = 0
For i = bottom + 2 To bottom Step -1
  n = n + 1
  If n > 5 Then Exit For
Next
Console.WriteLn "global down " & n & " " & (i = bottom)

Dim a
a = -2147483647 - 1
Console.WriteLn -a & " " & TypeName(-a) & " " & (0 - a) & " " & (a * -1) & " " & TypeName(-(a + 1))
Console.WriteLn -bottom & " " & -(bottom + 1)

' expected:
' 9223372036854775807 -9223372036854775808 Int64
' step 1: 0 1 2 (3) at 2
' step 5: 0 (1) at 0
' step 5: 0 5 (2) at 5
' step -1: 0 -1 -2 (3) at -2
' step -5: 0 (1) at 0
' step -5: 0 -5 (2) at -5
' step 1: 0 (1) at 0
' step -1: 0 (1) at 0
' step 9223372036854775807: 0 (1) at 0
' step -9223372036854775808: 0 (1) at 0
' global up 3 True
' global down 3 True
' 2147483648 Int64 2147483648 2147483648 Integer
' -9223372036854775808 9223372036854775807
