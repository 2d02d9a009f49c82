' New and TypeOf ... Is on the runner's exception classes; Is and Is Not compare references.
Dim e, n, f
Set e = New EConvertError("made by New")
Console.WriteLn e.ClassName & ": " & e.Message
Console.WriteLn TypeOf e Is EConvertError
Console.WriteLn TypeOf e Is Exception
Console.WriteLn TypeOf e Is EDivByZero
Console.WriteLn Not TypeOf e Is EDivByZero
If TypeOf e Is Exception And e.Message <> "" Then Console.WriteLn "both"
Set n = Nothing
Console.WriteLn n Is Nothing
Console.WriteLn e Is Nothing
Console.WriteLn e Is Not Nothing
Set f = e
Console.WriteLn f Is e
Console.WriteLn TypeName(e) & " " & TypeName(n) & " " & IsObject(n)
Try
  Throw New EDivByZero("thrown")
Catch x As EIntError
  Console.WriteLn "caught as its base class: " & x.Message
End Try
Console.WriteLn New Exception("inline").Message

' expected:
' EConvertError: made by New
' True
' True
' False
' True
' both
' True
' False
' True
' True
' Object Nothing True
' caught as its base class: thrown
' inline
