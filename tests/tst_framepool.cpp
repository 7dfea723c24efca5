// The frame pool: a buffer is written over only once nobody but the pool holds it, and the
// pool keeps no more buffers than it was told.

#include <QTest>

#include <set>
#include <vector>

#include "imaging/framepool.h"

using imaging::FramePool;

class TestFramePool : public QObject {
    Q_OBJECT

private slots:
    void givesABufferBackOnlyOnceNobodyHoldsIt() {
        FramePool pool(CV_8UC3);
        const cv::Size size(64, 48);
        cv::Mat first = pool.take(size);
        QCOMPARE(first.size(), size);
        QCOMPARE(first.type(), CV_8UC3);
        const uchar* pixels = first.data;

        cv::Mat second = pool.take(size);  // the first is still held
        QVERIFY(second.data != pixels);
        cv::Mat copy = first;  // a second holder keeps it from the pool as well
        first.release();
        QVERIFY(pool.take(size).data != pixels);
        copy.release();
        QCOMPARE(pool.take(size).data, pixels);

        // A buffer of another size is never handed out for this one.
        second.release();
        QCOMPARE(pool.take(cv::Size(32, 24)).size(), cv::Size(32, 24));
    }

    void keepsOnlyItsNewestBuffers() {
        FramePool pool(CV_8UC4, 3);
        const cv::Size size(16, 16);
        std::vector<cv::Mat> held;
        for (int i = 0; i < 4; ++i) held.push_back(pool.take(size));
        const std::set<const uchar*> newest{held[1].data, held[2].data, held[3].data};
        held.clear();
        // The three it kept come back, the oldest is gone.
        std::vector<cv::Mat> again;
        for (int i = 0; i < 3; ++i) again.push_back(pool.take(size));
        QCOMPARE((std::set<const uchar*>{again[0].data, again[1].data, again[2].data}), newest);
    }

    void clearedPoolLeavesHeldBuffersToTheirHolders() {
        FramePool pool(CV_8UC1);
        cv::Mat held = pool.take(cv::Size(8, 8));
        held.setTo(7);
        pool.clear();
        QVERIFY(pool.take(cv::Size(8, 8)).data != held.data);
        QCOMPARE(cv::countNonZero(held == 7), 64);
    }
};

QTEST_APPLESS_MAIN(TestFramePool)
#include "tst_framepool.moc"
