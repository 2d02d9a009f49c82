' nc_vbrun: --answer 6 --answer 7 --cancel --answer 1 --answer Bob --cancel
' MsgBox and InputBox through the host: the buttons and the icon as decoded from the buttons
' argument, the answers given to the runner.
Dim r
r = MsgBox("Continue?", vbYesNo + vbQuestion, "Question")
Console.WriteLn "answer " & r & " is vbYes: " & (r = vbYes)
r = MsgBox("Really?", vbYesNoCancel + vbExclamation)
Console.WriteLn "answer " & r
r = MsgBox("Closed", vbOKCancel + vbCritical, "Title")
Console.WriteLn "closed gives " & r
MsgBox "Just OK"
r = InputBox("Your name?", "Name", "nobody")
Console.WriteLn "name " & r
r = InputBox("Cancel me")
Console.WriteLn "cancelled: " & IsEmpty(r)
r = MsgBox("buttons 6 and 7 show OK; icons above 4 show information", 7 + 112)
Console.WriteLn "no answers left: " & r
r = MsgBox("only the low byte counts", 256 + 4 + 32)

' expected:
' [MsgBox] "Continue?" YesNo Question "Question"
' answer 6 is vbYes: True
' [MsgBox] "Really?" YesNoCancel Warning ""
' answer 7
' [MsgBox] "Closed" OKCancel Error "Title"
' closed gives 0
' [MsgBox] "Just OK" OK Information ""
' [InputBox] "Your name?" "Name" "nobody"
' name Bob
' [InputBox] "Cancel me" "" ""
' cancelled: True
' [MsgBox] "buttons 6 and 7 show OK; icons above 4 show information" OK Information ""
' no answers left: 0
' [MsgBox] "only the low byte counts" YesNo Question ""
