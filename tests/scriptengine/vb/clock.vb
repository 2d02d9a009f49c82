' nc_vbrun: --now 2024-05-17T17:30:15
' Now, Date, Time and Timer read the host's clock, and so does a date constant without a year.
Console.WriteLn Now
Console.WriteLn Now()
Console.WriteLn Date
Console.WriteLn Time
Console.WriteLn Timer
Console.WriteLn Year(#3/4#) & " " & Month(#3/4#) & " " & Day(#3/4#)
Console.WriteLn Weekday(Date) & " " & WeekdayName(Weekday(Date))
Console.WriteLn #5/17 17:30#
Console.WriteLn DateAdd("d", 1, Now)

' expected:
' 5/17/2024 5:30:15 PM
' 5/17/2024 5:30:15 PM
' 5/17/2024
' 5:30:15 PM
' 63015
' 2024 3 4
' 6 Friday
' 5/17/2024 5:30:00 PM
' 5/18/2024 5:30:15 PM
