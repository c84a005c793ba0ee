#pragma once

#include "imaging/ByteImage.h"

#include <QObject>

// Turns each raw grey frame into the image that stitching and recognition
// work on: turned to the slip's orientation, cropped and binarised so that ink
// is bright (255) and paper dark (0). Lives on the processor thread; the
// ImageProcessor calls it under its own lock, so it has none.
class Preprocessor : public QObject
{
    Q_OBJECT

public:
    explicit Preprocessor(QObject* parent = nullptr);

    void preprocess(ByteImage& image);
    void binarize(ByteImage& image);
    void invertImage(ByteImage& image);

    int frameCount() const { return m_settings.frameCount; }
    bool autoThres() const { return m_settings.autoThres; }
    void resetStats() { m_settings.frameCount = 0; }

    // log2 of the box-mean window along a side of the given length.
    static int boxWindowExponent(int length);

public slots:
    void onPreprocess(ByteImage in);
    void onSetBinAlgo(uchar algo);
    void onSetAutoThres(bool on);
    void onSetInvert(bool on);
    void onSetCropToRect(bool on);
    void onSetCropping(ushort left, ushort top, ushort right, ushort bottom);
    void onSetRotation(uchar rotation);

signals:
    void sigResult(ByteImage image);

private:
    struct Settings
    {
        quint16 cropLeft = 0;
        quint16 cropTop = 0;
        quint16 cropRight = 0;
        quint16 cropBottom = 0;
        int frameCount = 0;
        quint8 binAlgo = 1;  // 0 none, 1 Otsu, 2 Otsu with black frame, 3 box mean, 4 adaptive mean
        quint8 rotation = 0; // 0 none, 1 clockwise, 2 half turn, 3 counter-clockwise
        bool invert = true;
        bool cropToRect = false;
        bool autoThres = true;
    };

    void otsu(ByteImage& image, bool withFrame) const;
    void boxMean(ByteImage& image) const;
    void adaptiveMean(ByteImage& image) const;

    Settings m_settings;
};
