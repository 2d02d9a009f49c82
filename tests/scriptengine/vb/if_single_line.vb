' Single-line If: colons separate the statements, Else needs a colon before it, they nest.
Dim a, b, c, d
a = True
If a Then b = 1 : c = 2 : Else d = 3
Console.WriteLn b & c & "[" & d & "]"
a = False
If a Then b = 10 : Else d = 30 : c = 20
Console.WriteLn b & c & d
If a Then If b Then c = 0 : Else c = 5
Console.WriteLn c
a = True : b = False
If a Then If b Then c = 0 : Else c = 5
Console.WriteLn c
If a Then Console.WriteLn "one" : Console.WriteLn "two"
If Not a Then Console.WriteLn "never" : Console.WriteLn "never either"
Console.WriteLn "end"

' expected:
' 12[]
' 12030
' 20
' 5
' one
' two
' end
