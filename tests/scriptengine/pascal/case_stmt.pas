procedure Name(N {:Integer});
begin
  case N of
    0: WriteLn('zero');
    1, 2: WriteLn('one or two');
    3..5: WriteLn('three to five');
    6, 8..9: begin Write('six, eight'); WriteLn(' or nine'); end;
  else
    WriteLn('other ', N);
  end;
end;
var I {:Integer};
begin
  for I := 0 to 10 do Name(I);
  case 'b' of 'a': WriteLn('a'); 'b': WriteLn('b'); end;
end;
