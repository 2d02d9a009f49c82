const Greeting = 'hi';
const Limit = 3 * 4;
var Counter {:Integer} = 5; Name {:string} = 'x';
procedure Bump;
begin
  Counter := Counter + Limit;
end;
begin
  Bump;
  WriteLn(Greeting, ' ', Counter, ' ', Name, ' ', Limit);
end;
