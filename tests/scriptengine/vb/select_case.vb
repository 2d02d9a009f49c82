' Select Case: several labels per Case, a statement on the label's line, Case Else; labels are
' expressions compared for equality.
Function Kind(x)
  Select Case x
    Case 1, 2, 3
      Kind = "small"
    Case 4: Kind = "four"
    Case 5 Kind = "five"
    Case Else
      Kind = "other"
  End Select
End Function

Function Letter(c)
  Select Case c
    Case "a", "b"
      Letter = "first two"
    Case Else
      Letter = "later"
  End Select
End Function

Console.WriteLn Kind(2) & " " & Kind(4) & " " & Kind(5) & " " & Kind(9)
Console.WriteLn Letter("b") & " " & Letter("z")
Dim n
n = 0
Select Case n + 1
  Case 0
    Console.WriteLn "zero"
  Case n + 1
    Console.WriteLn "labels are expressions"
End Select
Select Case "x"
  Case "y"
    Console.WriteLn "no"
End Select
Console.WriteLn "no match, no Case Else"

' expected:
' small four five other
' first two later
' labels are expressions
' no match, no Case Else
