uses SysUtils;
var X {:Double}; Y {:Double};
begin
  X := 7 / 2; Y := 0.125;
  WriteLn(FloatToStr(X), ' ', FloatToStr(X * Y), ' ', FloatToStr(X - 10));
  WriteLn(FloatToStr(1.5e3), ' ', FloatToStr(Sqrt(2)), ' ', FloatToStr(1 / 3));
  WriteLn(Round(2.5), ' ', Round(3.5), ' ', Round(-2.5), ' ', Trunc(-7.9), ' ', Trunc(7.9));
  WriteLn(FloatToStr(Int(3.75)), ' ', FloatToStr(Frac(3.75)), ' ', FloatToStr(Sqr(1.5)));
  X := 0;
  while X < 1 do X := X + 0.1;
  WriteLn(FloatToStr(X));
  WriteLn(FloatToStr(ArcTan(1) * 4), ' ', FloatToStr(Exp(1)), ' ', FloatToStr(Ln(10)));
end;
