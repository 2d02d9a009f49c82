' Hexadecimal, string, real and date constants.
Dim b
b = 3
Console.WriteLn &FF & " " & &10 & " " & &ffff & " " & &FFFFFFFF & " " & &7FFFFFFF
Console.WriteLn b & b
Console.WriteLn "say ""hi"""
Console.WriteLn "" & "|"
Console.WriteLn Len("a""b")
Console.WriteLn #2024-05-17#
Console.WriteLn #2024-05-17 17:30:15#
Console.WriteLn #5:30 PM#
Console.WriteLn Hour(#12:00 AM#) & " " & Hour(#12:30 PM#) & " " & Minute(#12:30 PM#) & " " & Hour(#1:15 PM#)
Console.WriteLn Year(#24-1-2#) & " " & Month(#24-1-2#) & " " & Day(#24-1-2#)
Console.WriteLn Year(#29/1/1#) & " " & Year(#30/1/1#) & " " & CDbl(#1900-01-01#)
Console.WriteLn 1.5e3 & " " & 1. & " " & 2.5E-1 & " " & 2147483647

' expected:
' 255 16 65535 -1 2147483647
' 33
' say "hi"
' |
' 3
' 5/17/2024
' 5/17/2024 5:30:15 PM
' 5:30:00 PM
' 0 12 30 13
' 2024 1 2
' 2029 1930 2
' 1500 1 0.25 2147483647
