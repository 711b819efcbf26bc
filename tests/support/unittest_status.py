"""A unittest run's end as CTest reads it: 0 when every test passed, 1 when
one failed, and 77 (the tests' SKIP_RETURN_CODE) when every test skipped
itself, for want of root, a namespace or a tool, so that such a run is
counted as skipped and not as passed."""

import unittest

SKIP = 77


def run_tests(argv):
    result = unittest.main(argv=argv, verbosity=2, exit=False).result
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        return SKIP
    return 0
