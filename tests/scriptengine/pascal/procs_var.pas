procedure Swap(var A {:Integer}; var B {:Integer});
var T {:Integer};
begin
  T := A; A := B; B := T;
end;
procedure NoChange(A {:Integer});
begin
  A := A * 100;
end;
function Sum3(A {:Integer}; B {:Integer}; C {:Integer}) {:Integer};
begin
  Result := A + B + C;
end;
function Fact(N {:Integer}) {:Integer};
begin
  if N <= 1 then Result := 1 else Result := N * Fact(N - 1);
end;
procedure Count(var N {:Integer});
begin
  Inc(N); Inc(N, 10); Dec(N);
end;
var X {:Integer}; Y {:Integer};
begin
  X := 1; Y := 2;
  Swap(X, Y);
  WriteLn(X, ' ', Y);
  NoChange(X);
  WriteLn(X);
  WriteLn(Sum3(1, 2, 3), ' ', Fact(10));
  Count(X);
  WriteLn(X);
end;
