uses SysUtils;
var S {:string}; Half {:string}; G {:string}; H {:string}; E {:string}; I {:Integer};
  A {:array[0..2] of string}; B {:array[0..2] of string};

procedure AddTo(var X {:string}; const Y {:string});
begin
  X := X + Y;
end;

procedure Own(X {:string});
begin
  X := X + 'z';
  X := X + 'z';
  WriteLn(X);
end;

function Build(N {:Integer}) {:string};
var K {:Integer};
begin
  Result := '';
  for K := 1 to N do Result := Result + Chr(97 + K mod 26);
end;

begin
  S := '';
  for I := 1 to 100000 do begin
    S := S + Chr(48 + I mod 10);
    if I = 50000 then Half := S;
  end;
  WriteLn(Length(S), ' ', Length(Half), ' ', Copy(S, 49995, 12), ' ', Copy(Half, 49995, 12));
  G := 'g';
  H := G;
  for I := 1 to 3 do AddTo(G, IntToStr(I));
  AddTo(G, G);
  WriteLn(G, ' ', H);
  Own(G);
  WriteLn(G);
  {$IFNDEF FPC} A := array[0..2] of String; B := array[0..2] of String; {$ENDIF}
  A[1] := 'a';
  for I := 1 to 3 do begin
    E := A[1];
    A[1] := A[1] + IntToStr(I) + ',';
  end;
  B := A;
  A[1] := A[1] + '!';
  AddTo(A[2], 'v');
  AddTo(A[2], 'w');
  WriteLn(A[1], ' ', B[1], ' ', E, ' ', A[2], ' ', B[2], '|');
  WriteLn(Build(30), ' ', Length(Build(1000)));
  S := 'ab';
  S := S + '-' + S;
  WriteLn(S);
  S := '';
  for I := 1 to 5 do S := S + IntToStr(I) + ', ';
  WriteLn(S, '|');
end;
