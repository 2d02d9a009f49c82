' The Do forms: condition before or after the statements, While or Until, or none.
Dim i
i = 0
Do While i < 3
  i = i + 1
Loop
Console.WriteLn "while before: " & i
Do Until i = 0
  i = i - 1
Loop
Console.WriteLn "until before: " & i
Do
  i = i + 1
Loop While i < 0
Console.WriteLn "while after runs once: " & i
Do
  i = i + 2
Loop Until i >= 7
Console.WriteLn "until after: " & i
Do
  i = i + 1
  If i = 12 Then Exit Do
Loop
Console.WriteLn "plain with exit: " & i
Do While False
  Console.WriteLn "never"
Loop
Do While i > 100 : Loop
Console.WriteLn "done"

' expected:
' while before: 3
' until before: 0
' while after runs once: 1
' until after: 7
' plain with exit: 12
' done
