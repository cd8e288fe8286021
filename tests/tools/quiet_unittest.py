"""Runs the unit tests found under a folder and prints their report only
when one fails, as the C++ test programs do."""
import io
import sys
import unittest

suite = unittest.defaultTestLoader.discover(sys.argv[1])
report = io.StringIO()
result = unittest.TextTestRunner(stream=report, verbosity=2, buffer=True).run(suite)
if not result.wasSuccessful():
    sys.stdout.write(report.getvalue())
    sys.exit(1)
