"""Scripts stored and started through the database server that use what the script engine's native
wrappers give on the road of a running script: a procedure as a callable reference (GetRef in the
VB-like language, @Name in the Pascal-like one) called by the script itself and by another script,
and an exception handler whose class is tested through the wrappers.
"""
from test_scripthost import result_of, server, store  # noqa: F401 (server is a fixture)
from test_dbserver_automation import ok


def test_getref_gives_a_reference_that_the_script_calls(server):
    store("Refs.vbs", "Function Twice(x)\n  Twice = x * 2\nEnd Function\n"
                      "Sub Main\n  Dim f\n  Set f = GetRef(\"twice\")\n"
                      "  NC.Debug.WriteLn IsObject(f) & \" \" & f(21) & \" \" & TypeName(f)\n"
                      "  NC.Debug.Write f(f(1))\nEnd Sub\n")
    assert result_of(ok("StartScript", ScriptFile="Refs.vbs")) == (True, "True 42 Object\r\n4")


def test_a_pascal_procedure_reference_is_called_by_the_script_and_by_a_js_external(server):
    store("Helper.js", "function Apply(f, x) { return f(x) + 1; }\n")
    store("Refs.pas", "function Twice(x);\nbegin\n  Result := x * 2;\nend;\n"
                      "procedure Main;\nvar f;\nbegin\n  f := @Twice;\n"
                      "  NC.Debug.Write(IntToStr(f[5]) + ' ' + IntToStr(Helper.Apply(f, 4)));\nend;\n",
          ["Helper.js"])
    assert result_of(ok("StartScript", ScriptFile="Refs.pas")) == (True, "10 9")


def test_a_handlers_class_is_tested_as_a_native_class(server):
    # The host publishes no native class, so the only classes a handler can name here are none:
    # a handler naming an object that is not a class is an error at its line, not a silent miss.
    store("Handler.pas", "procedure Main;\nvar x;\nbegin\n  try\n    x := 1 div 0;\n  except\n"
                         "    on E: NC do NC.Debug.WriteLn('matched');\n  end;\nend;\n")
    assert result_of(ok("StartScript", ScriptFile="Handler.pas")) == \
        (False, "Line: 7, Char: 15: Invalid variant type conversion")
