var Big {:Int64}; Top {:Int64}; Bottom {:Int64}; I {:Int64}; N {:Integer}; A {:Integer}; C {:Int64};
  S {:array[0..1] of SmallInt}; B {:array[0..1] of ShortInt};
procedure Count(First {:Int64}; Last {:Int64});
var K {:Int64}; Passes {:Integer};
begin
  Passes := 0;
  for K := First to Last do begin
    Write(K, ' ');
    Passes := Passes + 1;
    if Passes > 5 then Break;
  end;
  WriteLn('up ', Passes);
  Passes := 0;
  for K := Last downto First do begin
    Write(K, ' ');
    Passes := Passes + 1;
    if Passes > 5 then Break;
  end;
  WriteLn('down ', Passes);
end;
begin
  Big := 2147483647;
  Big := Big + 1;
  Big := Big * Big;
  Top := (Big - 1) + Big;
  Bottom := -Top - 1;
  WriteLn(Top, ' ', Bottom);
  Count(Top - 2, Top);
  Count(Bottom, Bottom + 2);
  Count(Top, Top);
  Count(Bottom, Bottom);
  Count(Top, Top - 1);
  N := 0;
  for I := Top - 2 to Top do begin N := N + 1; if N > 5 then Break; end;
  WriteLn('global up ', N);
  N := 0;
  for I := Bottom + 2 downto Bottom do begin N := N + 1; if N > 5 then Break; end;
  WriteLn('global down ', N);
  A := -2147483647 - 1;
  C := -A;
  WriteLn(C, ' ', -A, ' ', 0 - A, ' ', A * -1, ' ', -(A + 1), ' ', -Bottom, ' ', -(Bottom + 1));
  {$IFNDEF FPC} S := array[0..1] of SmallInt; B := array[0..1] of ShortInt; {$ENDIF}
  S[0] := -32768; S[1] := 32767; B[0] := -128; B[1] := 127;
  WriteLn(-S[0], ' ', -S[1], ' ', -B[0], ' ', -B[1], ' ', 0 - S[0], ' ', 0 - B[0]);
end;
